// The demo as scripts/run.sh starts it: the fake cloud service as the demo
// service and the application in its served host, under a home of its own.
import assert from 'node:assert/strict'
import { execFile, spawn } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'
import { launchChromium } from './browser.mjs'
import { cloudControl } from './cloud_fake.mjs'
import { freePort } from './free_port.mjs'
import { IMAGE_LIBRARY, ipcCaller } from './served_app.mjs'
import { openSignedInPage } from './served_session.mjs'
import { until, WAIT_SECONDS } from './until.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const ROOT = join(here, '..', '..')
const SERVING = /ZELQUOR is serving at (\S+)/
const DEMO_CLOUD = /run: using the demo cloud at (\S+)/

// scripts/run.sh --serve. The binary is copied to a build folder outside the
// source tree (VELMORA_BUILD_DIR), so that it keeps its data under that home
// as an installed copy does, not in the tree.
export async function startDemo() {
  const home = mkdtempSync(join(tmpdir(), 'velmora-demo-'))
  const buildDir = join(home, 'build')
  mkdirSync(join(buildDir, 'src'), { recursive: true })
  copyFileSync(process.env.VELMORA_BINARY, join(buildDir, 'src', 'velmora-ai'))
  copyFileSync(join(dirname(process.env.VELMORA_BINARY), IMAGE_LIBRARY), join(buildDir, 'src', IMAGE_LIBRARY))
  symlinkSync('/usr/bin/7zz', join(buildDir, 'src', '7zz'))
  const child = spawn(join(ROOT, 'scripts', 'run.sh'), ['--serve'], {
    cwd: home,
    env: {
      HOME: home,
      XDG_DATA_HOME: join(home, 'xdg'),
      TMPDIR: home,
      PATH: '/usr/bin:/bin',
      VELMORA_SKIP_SETUP: '1',
      VELMORA_BUILD_DIR: buildDir,
      COMFYUI_PORT: String(await freePort()),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  let output = ''
  child.stderr.on('data', (chunk) => {
    output += chunk
  })
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)))
  const [startUrl, apiBaseUrl] = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the demo did not start: ${output}`)), WAIT_SECONDS * 1000)
    child.stdout.on('data', (chunk) => {
      output += chunk
      const serving = output.match(SERVING)
      const cloud = output.match(DEMO_CLOUD)
      if (serving && cloud) {
        clearTimeout(timer)
        resolve([serving[1], cloud[1]])
      }
    })
    exited.then((code) => reject(new Error(`run.sh exited with ${code}: ${output}`)))
  })
  const cloudOrigin = new URL(apiBaseUrl).origin
  return {
    home,
    startUrl,
    origin: new URL(startUrl).origin,
    call: ipcCaller(startUrl),
    cloud: cloudControl(cloudOrigin),
    cloudAlive: async () => fetch(`${cloudOrigin}/__control/requests`).then((r) => r.ok, () => false),
    async stop() {
      child.kill('SIGTERM')
      const code = await exited
      rmSync(home, { recursive: true, force: true })
      return code
    },
  }
}

// A seller of the demo's cloud tools, signed in on the page of a demo of its
// own (the engine's setup skipped), with the product "Mug" made from a
// 640x480 picture and the catalog in the page's language, as the home page
// fetches it. `prepare` (folder) makes the test's own files first. The result
// goes to `closeDemoSeller`.
export async function openDemoSeller({ prefix, prepare = async () => {} }) {
  const opened = { folder: mkdtempSync(join(tmpdir(), prefix)) }
  try {
    opened.demo = await startDemo()
    await opened.demo.call('set_runtime_setup_skipped', undefined, { skipped: true })
    const mug = join(opened.folder, 'mug.png')
    await promisify(execFile)('ffmpeg', ['-v', 'error', '-nostdin', '-f', 'lavfi', '-i', 'testsrc2=s=640x480', '-frames:v', '1', mug])
    await prepare(opened.folder)
    opened.browser = await launchChromium()
    opened.session = await openSignedInPage(opened.browser, opened.demo, { workspace: join(opened.folder, 'workspace') })
    opened.page = opened.session.page
    await opened.page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
    opened.product = await opened.demo.call('create_product_with_base_image', { name: 'Mug', sellingPoints: 'Keeps hot', imagePath: mug })
    await opened.demo.call('sync_products_from_cloud', { locale: 'en' })
    return opened
  } catch (failure) {
    await closeDemoSeller(opened).catch(() => undefined)
    throw failure
  }
}

// Closes what `openDemoSeller` opened; the demo must end with status 0.
export async function closeDemoSeller({ session, browser, demo, folder }) {
  await session?.context.close()
  await browser?.close()
  if (demo) assert.equal(await demo.stop(), 0)
  if (folder) rmSync(folder, { recursive: true, force: true })
}

// Follows the task `created` of the product `productId` to its end and its
// result to the canvas, where it takes the placeholder's place; the ended task.
export async function followToCanvas(opened, created, what) {
  const { demo, page, product } = opened
  const done = await until(`the ${what} task to end with its result`, async () => {
    const task = await demo.call('get_task', { taskId: created.id })
    if (['failed', 'canceled'].includes(task.status)) return task
    return task.status === 'success' && task.output?.primaryPath ? task : null
  }, 180)
  assert.equal(done.status, 'success', JSON.stringify(done))
  const result = await until(`the ${what} result on the canvas`, async () => {
    const document = JSON.parse(await demo.call('get_product_workspace_snapshot', { productId: product.id }))
    return document.items.find((item) => item.assetPath === done.output.primaryPath)
  }, 60)
  await page.locator(`.workspace-generating-frame[data-task-id="${created.id}"]`).waitFor({ state: 'detached' })
  return { done, result }
}

// The ids of the tasks stored now.
export const taskIdsOf = async (demo) => new Set((await demo.call('list_tasks', undefined, {})).map((task) => task.id))
