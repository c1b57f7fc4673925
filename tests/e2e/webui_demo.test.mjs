// The demo as scripts/run.sh starts it (the fake cloud service as the demo
// service, the application in its served host), used as a newcomer would:
// sign in, set up the engine from the demo's bundle, run a cloud main image
// whose pictures open from its details and whose charge is its quote, see a
// failed task say why, prepare the demo's local product and run it, and find
// the way home from an unknown address.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startDemo } from './demo_app.mjs'
import { pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { chooseInPage, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

const REASON = 'The product photo is too dark to cut out'

const words = (text) => text.split(/\s+/).filter(Boolean).join(' ')
const lines = async (locator) => (await locator.innerText()).split('\n').filter((line) => line.trim() !== '')

let demo
let browser
let session
let folder

before(async () => {
  demo = await startDemo()
  folder = mkdtempSync(join(tmpdir(), 'velmora-demo-files-'))
  // A 640x480 picture to start from.
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=640x480', '-frames:v', '1', join(folder, 'mug.png')])
  browser = await launchChromium()
  session = await openSignedInPage(browser, demo, { workspace: join(folder, 'workspace') })
})

after(async () => {
  await session?.context.close()
  await browser?.close()
  if (demo) {
    assert.equal(await demo.stop(), 0)
    // The demo service ends with the application.
    assert.equal(await demo.cloudAlive(), false)
  }
  rmSync(folder, { recursive: true, force: true })
})

// Opens a product's task dialog from its category in the main navigation.
async function openProduct(page, category, productType) {
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: category }).click()
  await page.locator(`.tool-card[data-product-type="${productType}"]`).getByRole('button', { name: 'Start' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.waitFor()
  return dialog
}

// Starts the open dialog's task; the stored task (the group's root for a batch).
async function startTask(page, dialog) {
  const [response] = await Promise.all([
    page.waitForResponse((r) => /\/ipc\/create_task(_group)?$/.test(r.url())),
    dialog.getByRole('button', { name: 'Start', exact: true }).click(),
  ])
  assert.equal(response.status(), 200, await response.text())
  await dialog.waitFor({ state: 'detached' })
  const created = await response.json()
  return created.root ?? created
}

const finished = (taskId, seconds = 90) =>
  until(
    `task ${taskId} to end`,
    async () => {
      const task = await demo.call('get_task', { taskId })
      return ['success', 'failed', 'canceled'].includes(task.status) ? task : null
    },
    seconds,
  )

test('the demo: engine set-up, a cloud main image opened from its details at its quote, a failure with its reason, the local product prepared and run, and a way home', async () => {
  const { page, context } = session

  // The engine comes from the demo's own bundle.
  const install = page.getByRole('button', { name: 'Download and install local engine' })
  await install.waitFor()
  await install.click()
  await install.waitFor({ state: 'detached', timeout: 120000 })
  await until('the engine', async () => (await demo.call('get_runtime_status')).state === 'ready', 120)
  await snap(page, 'demo-1-engine-ready')

  // A main image of two 2K pictures, quoted 40 credits.
  let dialog = await openProduct(page, '图片', 'cloud.product_main_image')
  await dialog.getByRole('button', { name: 'Choose image' }).click()
  await chooseInPage(page, { folder, names: ['mug.png'] })
  await dialog.getByRole('radio', { name: '2K' }).check()
  await dialog.locator('#task-dialog-form-count').fill('2')
  const points = dialog.getByTestId('task-dialog-points')
  await points.filter({ hasText: '40 credits in total' }).waitFor()
  assert.equal(words(await points.innerText()), '40 credits / task 1 task, 40 credits in total')
  const main = await startTask(page, dialog)
  const done = await finished(main.id)
  assert.equal(done.status, 'success', JSON.stringify(done))
  // Charged exactly the quote, once.
  const charge = (await demo.cloud('GET', 'points/ledger')).find((entry) => entry.clientTaskId === main.id)
  assert.deepEqual([charge.cost, charge.debits, charge.refunded], [40, 1, false])
  assert.equal(done.pointsSpent, 40)
  // Two pictures made from the upload, at 2K.
  const pictures = done.output.assets.map((asset) => asset.url)
  assert.equal(pictures.length, 2)
  for (const picture of pictures) assert.deepEqual(pngSize(readFileSync(picture)), { width: 2048, height: 1536 })

  // A scripted failure.
  await demo.cloud('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running', 'failed'], errorMessage: REASON } })
  dialog = await openProduct(page, '图片', 'cloud.product_main_image')
  await dialog.getByRole('button', { name: 'Choose image' }).click()
  await chooseInPage(page, { folder, names: ['mug.png'] })
  const failing = await startTask(page, dialog)
  assert.equal((await finished(failing.id)).status, 'failed')
  const refunded = (await demo.cloud('GET', 'points/ledger')).find((entry) => entry.clientTaskId === failing.id)
  assert.equal(refunded.refunded, true)

  // The records: the failure's reason, and the pictures open in a new tab.
  await page.locator('.task-center-trigger').hover()
  await page.getByRole('button', { name: 'View all tasks' }).click()
  await page.getByRole('heading', { name: 'Task records' }).waitFor()
  await page.mouse.move(700, 880)
  const table = page.locator('.records-table')
  const failedRow = table.locator(`tr[data-task-id="${failing.id}"]`)
  const mainRow = table.locator(`tr[data-task-id="${main.id}"]`)
  await failedRow.click()
  const details = page.getByRole('dialog', { name: 'Task details' })
  assert.deepEqual(await lines(details.getByRole('alert')), ['Reason for failure', REASON])
  await snap(page, 'en-10-task-failed')
  await details.getByRole('button', { name: 'Close' }).click()
  await details.waitFor({ state: 'detached' })
  await mainRow.click()
  const result = details.getByRole('button', { name: done.output.primaryPath })
  await result.waitFor()
  assert.doesNotMatch(await details.innerText(), /submitted/)
  await snap(page, 'en-10-task-finished')
  const [tab, response] = await Promise.all([
    context.waitForEvent('page'),
    context.waitForEvent('response', (answer) => answer.url().includes('/asset/')),
    result.click(),
  ])
  assert.equal(response.status(), 200)
  assert.equal(response.headers()['content-type'], 'image/png')
  assert.deepEqual(await response.body(), readFileSync(done.output.primaryPath))
  await tab.close()
  await details.getByRole('button', { name: 'Close' }).click()
  await details.waitFor({ state: 'detached' })

  // The same in Chinese.
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  await page.getByRole('heading', { name: '任务记录' }).waitFor()
  await failedRow.click()
  const zhDetails = page.getByRole('dialog', { name: '任务详情' })
  assert.deepEqual(await lines(zhDetails.getByRole('alert')), ['失败原因', REASON])
  await snap(page, 'zh-CN-10-task-failed')
  await zhDetails.getByRole('button', { name: '关闭' }).click()
  await zhDetails.waitFor({ state: 'detached' })
  await mainRow.click()
  await zhDetails.getByRole('button', { name: done.output.primaryPath }).waitFor()
  await snap(page, 'zh-CN-10-task-finished')
  await zhDetails.getByRole('button', { name: '关闭' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()

  // The demo's local product: prepared from what the demo serves, then run.
  dialog = await openProduct(page, '图片', 'local.scene_image')
  const prepare = dialog.getByRole('button', { name: 'Install plugin' })
  await prepare.waitFor()
  await page.waitForFunction((button) => !button.disabled, await prepare.elementHandle())
  await prepare.click()
  const start = dialog.getByRole('button', { name: 'Start', exact: true })
  await page.waitForFunction((button) => !button.disabled, await start.elementHandle(), { timeout: 120000 })
  await dialog.getByRole('button', { name: 'Plugin ready' }).waitFor()
  const preparation = (await demo.call('list_product_preparation_history', { productType: 'local.scene_image' }))[0]
  assert.equal(preparation.phase, 'completed', preparation.logs?.join('\n'))
  const imageField = dialog.locator('[data-field="image"]')
  if (await imageField.getByRole('button', { name: 'Choose image' }).count()) {
    await imageField.getByRole('button', { name: 'Choose image' }).click()
    await chooseInPage(page, { folder, names: ['mug.png'] })
  } else {
    await dialog.locator('#task-dialog-form-image').fill(join(folder, 'mug.png'))
  }
  const local = await startTask(page, dialog)
  const ran = await finished(local.id)
  assert.equal(ran.status, 'success', JSON.stringify(ran))
  assert.ok(ran.output.assetCount >= 1, JSON.stringify(ran.output))

  // An unknown address: not found inside the frame, and a link home.
  await page.goto(`${demo.origin}/no/such/page`)
  const frame = page.locator('main')
  await frame.getByRole('heading', { name: 'Page not found' }).waitFor()
  await frame.getByRole('link', { name: 'Back to home' }).click()
  await page.getByRole('button', { name: 'Upload a product image to create a product' }).waitFor()
  assert.equal(new URL(page.url()).pathname, '/')
})
