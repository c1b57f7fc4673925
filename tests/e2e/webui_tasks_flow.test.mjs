// A signed-in user submits cloud tasks from the tools page, finds them in the
// task records, and starts a batch build whose engine imports its product
// into the library.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, test } from 'node:test'
import { launchChromium, newContext } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { chooseInPage, closeAll, openSignedInPage, snap } from './served_session.mjs'

const here = dirname(fileURLToPath(import.meta.url))

// An 8x8 RGB picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=',
  'base64',
)

const SINGLE = 'cloud.e2e_cutout'
const BATCH = 'cloud.e2e_batch_cutout'

// The demo catalog plus two products of a category of their own: one with a
// typed image path, one that splits its picked images into a task each.
function catalogWithTestTools() {
  const catalog = JSON.parse(readFileSync(join(here, '..', 'fakes', 'cloud', 'demo_catalog.json'), 'utf8'))
  const common = {
    version: '1.0.0',
    productCategory: 'Test tools',
    productCategoryId: 'c_e2e',
    productDomain: 'ecommerce',
    executionMode: 'cloud',
    cloudConfig: { provider: 'demo', operation: 'cutout', resultMode: 'images' },
  }
  catalog.products.push(
    {
      ...common,
      productType: SINGLE,
      name: 'Cutout',
      form: {
        fields: [
          { key: 'image', label: 'Photo', type: 'image_path', required: true },
          {
            key: 'background',
            label: 'Background',
            type: 'select',
            required: true,
            default: 'white',
            options: [
              { label: 'White', value: 'white' },
              { label: 'Gray', value: 'gray' },
            ],
          },
        ],
      },
      sortOrder: 90,
    },
    {
      ...common,
      productType: BATCH,
      name: 'Batch cutout',
      form: {
        fields: [{ key: 'image', label: 'Photos', type: 'image_select', required: true, multiple: true, fileExt: ['png'] }],
      },
      batchPolicy: { enabled: true, inputField: 'image', sourceField: 'image', splitMode: 'per_file' },
      sortOrder: 91,
    },
  )
  catalog.categories.push('Test tools')
  catalog.productCategoryRefs.push({ id: 'c_e2e', name: 'Test tools' })
  catalog.pointsRules.push(
    { productType: SINGLE, modelKey: '', pointsCost: 20 },
    { productType: BATCH, modelKey: '', pointsCost: 10 },
  )
  return catalog
}

const words = (text) => text.split(/\s+/).filter(Boolean).join(' ')
const pointsLine = async (locator) => words(await locator.innerText())

// Starts the open task dialog's task; the answer of `command` that it calls.
async function startTask(page, command) {
  const dialog = page.getByRole('dialog')
  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith(`/ipc/${command}`)),
    dialog.getByRole('button', { name: 'Start' }).click(),
  ])
  assert.equal(response.status(), 200, await response.text())
  await dialog.waitFor({ state: 'detached' })
  return response.json()
}

let cloud
let app
let browser
let folder
let session
const images = []

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'products/catalog', catalogWithTestTools())
  await cloud.control('PUT', 'releases', [])
  // Submitted tasks wait at the cloud, charged at the catalog's prices: once a
  // worker has sent them, they run.
  await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued'] } })
  await cloud.control('PUT', 'points/prices', { [SINGLE]: 20, [BATCH]: 10 })
  // The demo cloud also serves the website's pages, as in a demo run.
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl, WEBSITE_BASE_URL: new URL(cloud.apiBaseUrl).origin })
  // A user of cloud products only: the local engine's setup is skipped.
  await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-flow-'))
  for (const name of ['mug.png', 'cap.png', 'bag.png', 'lamp.png']) {
    images.push(join(folder, name))
    writeFileSync(join(folder, name), PNG)
  }
  // Cloud products are ready by the backend's own readiness check.
  for (const productType of [SINGLE, BATCH]) {
    const readiness = await app.call('get_product_preparation_status', { productType })
    assert.deepEqual([readiness.executionMode, readiness.status], ['cloud', 'ready'])
  }
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
})

after(() => closeAll({ session, browser, app, cloud, folder }))

test('a single task and a task group submitted from the tools page are sent to the cloud and listed running in the task records', async () => {
  const { page } = session
  // No release is offered, so the home shell follows the workspace folder.
  await page.getByRole('button', { name: '演示用户' }).waitFor()
  const nav = page.getByRole('navigation', { name: 'Main navigation' })
  await nav.getByRole('button', { name: 'Test tools' }).click()
  await page.locator(`.tool-card[data-product-type="${SINGLE}"]`).waitFor()
  await snap(page, 'tasks-1-tools')

  // One typed image path: one task of 20 points.
  await page.locator(`.tool-card[data-product-type="${SINGLE}"]`).getByRole('button', { name: 'Start' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('heading', { name: 'Cutout' }).waitFor()
  await dialog.locator('#task-dialog-form-image').fill(images[0])
  const points = dialog.getByTestId('task-dialog-points')
  await points.waitFor()
  assert.equal(await pointsLine(points), '20 credits / task 1 task, 20 credits in total')
  await snap(page, 'tasks-2-single-dialog')
  const single = await startTask(page, 'create_task')
  assert.deepEqual(single.input, { image: images[0], background: 'white' })

  // Three images chosen in the page's chooser, which lists the product's
  // extension only: a group of three tasks, 30 points in all.
  await page.locator(`.tool-card[data-product-type="${BATCH}"]`).getByRole('button', { name: 'Start' }).click()
  await dialog.getByRole('heading', { name: 'Batch cutout' }).waitFor()
  writeFileSync(join(folder, 'notes.txt'), 'not a picture')
  await dialog.getByRole('button', { name: 'Choose image' }).click()
  await chooseInPage(page, {
    folder,
    names: ['mug.png', 'cap.png', 'bag.png'],
    beforeChoosing: async (chooser) => {
      assert.equal(await chooser.getByRole('heading').innerText(), 'Choose files')
      assert.equal(await chooser.locator('.dialog-description').innerText(), 'Showing folders and png files')
      assert.deepEqual(await chooser.locator('.file-chooser-entry').allInnerTexts(), ['workspace', 'bag.png', 'cap.png', 'lamp.png', 'mug.png'])
      assert.equal(await chooser.locator('.file-chooser-count').innerText(), '3 selected')
      await snap(page, 'en-8-file-chooser')
    },
  })
  await dialog.locator('.thumbnail img').nth(2).waitFor()
  assert.equal(await pointsLine(points), '10 credits / task 3 tasks, 30 credits in total')
  await snap(page, 'tasks-3-group-dialog')
  const { root, children } = await startTask(page, 'create_task_group')
  assert.deepEqual(
    children.map((child) => child.input).sort((a, b) => a.image.localeCompare(b.image)),
    images.slice(0, 3).sort().map((image) => ({ image })),
  )

  // The task centre counts and lists both unfinished top-level tasks and
  // leads to the records.
  await page.locator('.task-center-badge').filter({ hasText: /^2$/ }).waitFor()
  await page.locator('.task-center-trigger').hover()
  const recent = page.locator('.task-center-item')
  await recent.filter({ hasText: 'Running' }).nth(1).waitFor()
  await snap(page, 'tasks-4-task-centre')
  assert.deepEqual(
    (await recent.allInnerTexts()).map((text) => words(text.replace(/\d{4}\/\d\d\/\d\d \d\d:\d\d/, ''))).sort(),
    ['Batch cutout 3 items · 0 succeeded Running', 'Cutout mug.png Running'],
  )
  await page.getByRole('button', { name: 'View all tasks' }).click()
  await page.getByRole('heading', { name: 'Task records' }).waitFor()
  const table = page.locator('.records-table')
  const groupRow = table.locator(`tr[data-task-id="${root.id}"]`)
  const singleRow = table.locator(`tr[data-task-id="${single.id}"]`)
  await groupRow.waitFor()
  await singleRow.waitFor()
  await snap(page, 'tasks-5-records')

  // The cloud keeps every task waiting, so both run: the group of three with
  // none succeeded and no points counted yet, the single task priced at 20.
  const rows = table.locator('tbody tr')
  assert.equal(await rows.count(), 2)
  const cells = async (row) => (await row.locator('td').allInnerTexts()).slice(2, 6)
  assert.deepEqual(await cells(groupRow), ['Batch cutout', '3 items · 0 succeeded', 'Running', 'Cloud · 0 credits'])
  assert.deepEqual(await cells(singleRow), ['Cutout', 'mug.png', 'Running', 'Cloud · 20 credits'])
  await groupRow.getByRole('button', { name: 'Expand subtasks' }).click()
  const childRows = table.locator('tr.records-row--child')
  await childRows.nth(2).waitFor()
  await snap(page, 'tasks-6-group-expanded')
  assert.equal(await childRows.count(), 3)
  for (const row of await childRows.all()) {
    const [product, file, status] = await cells(row)
    assert.equal(product, 'Subtask · Batch cutout')
    assert.ok(['mug.png', 'cap.png', 'bag.png'].includes(file), file)
    assert.equal(status, 'Running')
  }
  // The backend counts the same two running top-level tasks, and the cloud
  // holds the four it was sent.
  assert.deepEqual(await app.call('task_summary_counts'), {
    total: 2,
    pending: 0,
    queued: 0,
    running: 2,
    success: 0,
    failed: 0,
    canceled: 0,
    partialSuccess: 0,
  })
  const stored = await app.call('list_task_children', { parentId: root.id })
  assert.deepEqual(stored.map((child) => child.status), ['running', 'running', 'running'])
  const sent = (await cloud.control('GET', 'tasks')).map((task) => task.clientTaskId).sort()
  assert.deepEqual(sent, [single.id, ...stored.map((child) => child.id)].sort())
})

test('a batch build row analyses its picture and imports its product into the library', async () => {
  const { page } = session
  // The fake cloud's analysis names the product.
  await cloud.control('POST', 'script', {
    path: '/api/analysis/product-image',
    json: { productName: ' Desk lamp ', sellingPoints: 'Bright; foldable' },
  })
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: 'Batch build' }).click()
  await page.getByText('No automation tasks yet', { exact: false }).waitFor()
  await page.getByRole('button', { name: 'New workflow' }).click()
  const dialog = page.getByRole('dialog', { name: 'New product import workflow' })
  await dialog.waitFor()
  // Only the product import, which is always on.
  for (const name of ['Main images', 'Selling-point conversion images', 'Detail images']) {
    await dialog.getByRole('switch', { name }).click()
  }
  await dialog.getByRole('button', { name: 'Add files' }).click()
  await chooseInPage(page, { folder, names: ['lamp.png'] })
  await dialog.getByText('lamp.png').waitFor()
  await snap(page, 'automation-1-dialog')
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/ipc/create_workflow_automation_tasks')),
    dialog.getByRole('button', { name: 'Run' }).click(),
  ])
  const [written] = JSON.parse(request.postData()).payload.tasks
  assert.equal(written.status, 'queued')
  assert.equal(written.sourceImagePath, images[3])
  await page.getByText('Created 1 automation task.').waitFor()

  // The engine claims the row, has the picture analysed and creates the
  // library product from it.
  const row = page.locator('.wf-table tbody tr[data-row]')
  await row.getByText('All succeeded').waitFor()
  const analysed = (await cloud.control('GET', 'requests')).filter((sent) => sent.path === '/api/analysis/product-image')
  assert.deepEqual(
    analysed.map((sent) => sent.body.match(/name="image"; filename="([^"]*)"/)?.[1]),
    [basename(images[3])],
  )
  assert.equal(await row.count(), 1)
  assert.match(await row.innerText(), /Desk lamp/)
  assert.match(await row.innerText(), /Executed 1 · Failed 0/)
  await row.getByRole('button', { name: 'Node details' }).click()
  const nodes = page.locator('.wf-node-list .wf-node')
  const productImport = nodes.filter({ has: page.locator('.wf-node-label', { hasText: 'Product import' }) })
  await productImport.waitFor()
  assert.match(await productImport.innerText(), /Succeeded/)
  assert.equal(await nodes.filter({ hasText: 'Skipped' }).count(), 6)
  await snap(page, 'automation-2-row-imported')

  // The product is in the library: its own folder under the workspace holds
  // a copy of the picture as its base image, which its first snapshot shows.
  const [product] = await app.call('list_library_products')
  assert.equal(product.name, 'Desk lamp')
  assert.equal(product.sellingPoints, 'Bright; foldable')
  assert.equal(dirname(product.productDirPath), join(folder, 'workspace', 'Products'))
  assert.match(basename(product.productDirPath), /^Desk lamp_[0-9a-f-]{36}$/)
  assert.equal(product.baseImagePath, join(product.productDirPath, 'BaseImage.png'))
  assert.deepEqual(readFileSync(product.baseImagePath), PNG)
  const snapshot = JSON.parse(await app.call('get_product_workspace_snapshot', { productId: product.id }))
  assert.deepEqual(
    snapshot.items.map((item) => [item.assetPath, item.assetName]),
    [[product.baseImagePath, 'BaseImage.png']],
  )

  const [stored] = await app.call('list_workflow_automation_tasks')
  assert.equal(stored.id, written.id)
  assert.equal(stored.productId, product.id)
  assert.equal(stored.status, 'completed_success')
  assert.deepEqual([stored.executedNodes, stored.failedNodes], [1, 0])
  const [first, ...rest] = JSON.parse(stored.nodesStateJson)
  assert.deepEqual({ key: first.key, status: first.status }, { key: 'product_creation', status: 'success' })
  assert.deepEqual(new Set(rest.map((node) => node.status)), new Set(['skipped']))
})

test('the support entry opens the page the configured website serves', async () => {
  const { page, context } = session
  const opened = context.waitForEvent('page')
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: 'Support' }).click()
  const site = await opened
  await site.waitForLoadState()
  assert.equal(site.url(), `${new URL(cloud.apiBaseUrl).origin}/contact`)
  assert.equal(await site.locator('h1').innerText(), 'Support')
  await site.close()
})

test('the in-page chooser speaks the page language and Escape closes it alone', async () => {
  const context = await newContext(browser, { viewport: { width: 1440, height: 900 } })
  await context.addInitScript(() => localStorage.setItem('velmora-app-locale', 'zh-CN'))
  const page = await context.newPage()
  // The session kept by the backend signs the new page in.
  await page.goto(app.startUrl)
  await page.getByRole('navigation').getByRole('button', { name: 'Test tools' }).click()
  await page.locator(`.tool-card[data-product-type="${BATCH}"]`).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('heading', { name: 'Batch cutout' }).waitFor()
  await dialog.locator('.add-slot').click()
  const chooser = page.locator('.file-chooser')
  await chooser.waitFor()
  await chooser.locator('.file-chooser-path input').fill(folder)
  await chooser.locator('.file-chooser-path input').press('Enter')
  await chooser.getByRole('list', { name: folder }).waitFor()
  await chooser.locator('.file-chooser-entry', { hasText: 'mug.png' }).click()
  assert.equal(await chooser.getByRole('heading').innerText(), '选择多个文件')
  assert.equal(await chooser.locator('.file-chooser-count').innerText(), '已选择 1 项')
  await snap(page, 'zh-CN-8-file-chooser')
  await page.keyboard.press('Escape')
  await chooser.waitFor({ state: 'detached' })
  assert.equal(await dialog.getByRole('heading', { name: 'Batch cutout' }).count(), 1)
  assert.equal(await dialog.locator('.thumbnail img').count(), 0)
  await context.close()
})
