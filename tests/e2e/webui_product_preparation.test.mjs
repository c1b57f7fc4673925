// A signed-in user prepares a local product from its task dialog: the backend
// installs the package's workflow, model and custom node from the loopback
// file server and a git repository, restarts the engine (the fake ComfyUI run
// from a fake runtime bundle), and the task then runs on it.
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { freePort } from './free_port.mjs'
import { startPythonFake } from './python_fake.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { closeAll, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const LOCAL = 'local.e2e_scene'
// An 8x8 RGB picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=',
  'base64',
)

// A custom node whose one class the engine lists once it has imported it.
async function makeNodeRepository(folder) {
  mkdirSync(folder, { recursive: true })
  writeFileSync(join(folder, '__init__.py'), 'NODE_CLASS_MAPPINGS = {"E2eSceneNode": object}\n')
  const git = (...args) => runTool('git', ['-c', 'user.name=t', '-c', 'user.email=t@example.com', '-C', folder, ...args])
  await git('init', '-q', '-b', 'main')
  await git('add', '__init__.py')
  await git('commit', '-q', '-m', 'nodes')
}

// The demo catalog plus a local product of a category of its own, whose
// package is served by `files` and the node repository.
function catalogWithLocalProduct(files, nodeRepository) {
  const catalog = JSON.parse(readFileSync(join(here, '..', 'fakes', 'cloud', 'demo_catalog.json'), 'utf8'))
  const direct = (path) => [{ type: 'direct', value: `${files}/${path}` }]
  catalog.products.push({
    productType: LOCAL,
    version: '1.0.0',
    name: 'Scene on this computer',
    productCategory: 'Test tools',
    productCategoryId: 'c_e2e',
    productDomain: 'ecommerce',
    executionMode: 'local',
    productPackageRef: 'pkg.e2e_scene@1.0.0',
    form: { fields: [{ key: 'image', label: 'Photo', type: 'image_path', required: true }] },
    sortOrder: 90,
  })
  catalog.productPackages.push({
    id: 'pkg.e2e_scene',
    version: '1.0.0',
    productType: LOCAL,
    runtime: { kind: 'comfyui', env: {} },
    dependencies: {
      models: [{ id: 'e2e-base', path: 'checkpoints/e2e-base.safetensors', sources: direct('e2e-base.safetensors') }],
      customNodes: [{ id: 'e2e-nodes', nodeClasses: ['E2eSceneNode'], sources: [{ type: 'git', value: nodeRepository }] }],
      pythonPackages: [],
    },
    workflow: {
      id: 'e2e-scene-v1',
      sourceEntry: 'e2e_scene',
      outputMapping: { primary: { nodeId: '9', imageIndex: 0 } },
      sources: direct('e2e_scene.json'),
    },
    preparation: { strategy: 'on_demand', allowBackgroundDownload: false },
  })
  catalog.categories.push('Test tools')
  catalog.productCategoryRefs.push({ id: 'c_e2e', name: 'Test tools' })
  return catalog
}

let cloud
let files
let app
let browser
let folder
let session

before(async () => {
  folder = mkdtempSync(join(tmpdir(), 'velmora-prep-'))
  const served = join(folder, 'served')
  mkdirSync(served)
  writeFileSync(
    join(served, 'e2e_scene.json'),
    JSON.stringify({
      prompt: {
        1: { class_type: 'LoadImage', inputs: { image: '{{image}}' } },
        9: { class_type: 'SaveImage', inputs: { filename_prefix: '{{output_prefix}}', images: ['1', 0] } },
      },
    }),
  )
  writeFileSync(join(served, 'e2e-base.safetensors'), 'w'.repeat(30))
  writeFileSync(join(folder, 'mug.png'), PNG)
  await makeNodeRepository(join(folder, 'nodes'))
  files = await startPythonFake(join('files', 'main.py'), [served])
  // The model trickles in for a few seconds, so the dialog shows that step.
  await fetch(`${files.origin}/__control/fault`, {
    method: 'POST',
    body: JSON.stringify({ path: '/e2e-base.safetensors', trickleBytes: 1, trickleDelayMs: 100 }),
  })

  cloud = await startCloudFake()
  await cloud.control('PUT', 'products/catalog', catalogWithLocalProduct(files.origin, join(folder, 'nodes')))
  await cloud.control('PUT', 'products/runtime-env-configs', [])
  await cloud.control('PUT', 'releases', [])

  await runTool('python3', [join(here, '..', 'fakes', 'runtime', 'make_bundle.py'), join(folder, 'bundle'), '/usr/bin/7zz'])
  const port = await freePort()
  app = await startServedApp(
    undefined,
    { CLOUD_API_BASE_URL: cloud.apiBaseUrl },
    {
      config: {
        runtime: {
          bundle_source: join(folder, 'bundle', 'bundle'),
          comfyui_port: port,
          healthcheck_interval_ms: 100,
          startup_retry_backoff_ms: 100,
          restart_cooldown_ms: 0,
        },
        comfyui_base_url: `http://127.0.0.1:${port}`,
        comfyui_poll_interval_ms: 100,
        installer: { download_retry_attempts: 1 },
      },
    },
  )
  browser = await launchChromium()
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
})

after(async () => {
  await closeAll({ session, browser, app, cloud, folder })
  await files?.stop()
})

test('the task dialog prepares a local product, follows the run and starts the task once it is ready', async () => {
  const { page } = session
  const nav = page.getByRole('navigation', { name: 'Main navigation' })
  await nav.getByRole('button', { name: 'Test tools' }).click()
  await page.locator(`.tool-card[data-product-type="${LOCAL}"]`).getByRole('button', { name: 'Start' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('heading', { name: 'Scene on this computer' }).waitFor()
  const start = dialog.getByRole('button', { name: 'Start', exact: true })
  assert.equal(await start.isDisabled(), true)

  const prepare = dialog.getByRole('button', { name: 'Install plugin' })
  await prepare.waitFor()
  await page.waitForFunction((button) => !button.disabled, await prepare.elementHandle())
  await snap(page, 'prep-1-not-ready')
  await prepare.click()

  const progress = dialog.locator('.task-dialog-progress')
  await progress.getByText('Installing models').waitFor()
  await progress.getByText('Installing model resources').waitFor()
  await snap(page, 'prep-2-models')

  await page.waitForFunction((button) => !button.disabled, await start.elementHandle())
  await dialog.getByRole('button', { name: 'Plugin ready' }).waitFor()
  await snap(page, 'prep-3-ready')
  const run = (await app.call('list_product_preparation_history', { productType: LOCAL }))[0]
  assert.equal(run.phase, 'completed')
  assert.ok(run.logs.includes('nodeVerified:e2e-nodes|E2eSceneNode'), run.logs.join('\n'))

  await dialog.locator('#task-dialog-form-image').fill(join(folder, 'mug.png'))
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/ipc/create_task')),
    start.click(),
  ])
  assert.equal(response.status(), 200, await response.text())
  const task = await response.json()
  await dialog.waitFor({ state: 'detached' })
  let current = task
  await until('the task to succeed', async () => {
    current = await app.call('get_task', { taskId: task.id })
    return current.status === 'success' || current.status === 'failed'
  })
  assert.equal(current.status, 'success', JSON.stringify(current))
  // The engine ran the installed workflow and reported its picture.
  assert.equal(current.output.primaryAsset.node, '9')
  assert.equal(current.output.assetCount, 1)
  await snap(page, 'prep-4-task-submitted')
})
