// Finished cloud tasks in the served page's task records: a failed one says
// why, and a finished one's result opens from its details in a new tab.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { closeAll, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

// An 8x8 RGB picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=',
  'base64',
)
const REASON = 'The product photo is too dark to cut out'

let cloud
let app
let browser
let folder
let session
let failed
let finished

// Creates a main-image task once the catalog is in, and waits until the cloud
// holds it, so that the plan in force is the one it follows.
async function createTask(accessToken, input) {
  const created = await until('the catalog', () =>
    app.call('create_task', { productType: 'cloud.product_main_image', input, accessToken }).catch(() => null),
  )
  await until('the submission', async () => (await cloud.control('GET', 'tasks')).some((task) => task.clientTaskId === created.id))
  return created
}

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
  const origin = new URL(cloud.apiBaseUrl).origin
  const served = await fetch(`${origin}/__control/files/result.png`, { method: 'PUT', headers: { 'Content-Type': 'image/png' }, body: PNG })
  assert.equal(served.ok, true)
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  folder = mkdtempSync(join(tmpdir(), 'velmora-results-'))
  writeFileSync(join(folder, 'cup.png'), PNG)
  const input = { image: join(folder, 'cup.png'), resolution: '1k', count: 1, output_dir: join(folder, 'out') }
  const { accessToken } = await cloud.control('POST', 'tokens', {})
  await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running', 'failed'], errorMessage: REASON } })
  failed = await createTask(accessToken, input)
  await cloud.control('PUT', 'tasks/plans', {
    '*': { statuses: ['queued', 'running', 'success'], output: { artifacts: [{ url: '{origin}/files/result.png' }] } },
  })
  finished = await createTask(accessToken, input)
  await until('both tasks to end', async () => {
    const statuses = await Promise.all([failed, finished].map(({ id }) => app.call('get_task', { taskId: id }).then((task) => task.status)))
    return statuses.join() === 'failed,success'
  })
  browser = await launchChromium()
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
})

const lines = async (locator) => (await locator.innerText()).split('\n').filter((line) => line.trim() !== '')

after(() => closeAll({ session, browser, app, cloud, folder }))

test('a failed task shows its reason in English and Chinese and a finished task opens its result in a new tab', async () => {
  const { page, context } = session
  await page.locator('.task-center-trigger').hover()
  await page.getByRole('button', { name: 'View all tasks' }).click()
  await page.getByRole('heading', { name: 'Task records' }).waitFor()
  // Away from the task centre, so that its panel leaves the rows alone.
  await page.mouse.move(700, 880)
  const table = page.locator('.records-table')
  const failedRow = table.locator(`tr[data-task-id="${failed.id}"]`)
  const finishedRow = table.locator(`tr[data-task-id="${finished.id}"]`)
  await failedRow.waitFor()
  await finishedRow.waitFor()
  await snap(page, 'results-1-records')

  // The failed row: its reason beside its status, and no progress figure.
  const cells = async (row) => (await row.locator('td').allInnerTexts()).map((text) => text.replace(/\s+/g, ' ').trim())
  const [, , , , failedStatus, , , failedProgress] = await cells(failedRow)
  assert.equal(failedStatus, `Failed ${REASON}`)
  assert.equal(failedProgress, '—')
  assert.equal((await cells(finishedRow))[7], '100%')

  // Its details: the reason under its heading, no progress, no "submitted".
  await failedRow.click()
  const dialog = page.getByRole('dialog', { name: 'Task details' })
  await dialog.waitFor()
  assert.deepEqual(await lines(dialog.getByRole('alert')), ['Reason for failure', REASON])
  const details = await dialog.innerText()
  assert.doesNotMatch(details, /Progress|submitted/)
  assert.match(details, /Not generated yet/)
  await snap(page, 'results-2-failed')
  await dialog.getByRole('button', { name: 'Close' }).click()
  await dialog.waitFor({ state: 'detached' })

  // The finished task's result opens in a new tab, served as the picture.
  const stored = await app.call('get_task', { taskId: finished.id })
  const result = stored.output.primaryPath
  assert.ok(result.startsWith(join(folder, 'out')), result)
  await finishedRow.click()
  await dialog.waitFor()
  const resultButton = dialog.getByRole('button', { name: result })
  assert.equal(await resultButton.getAttribute('title'), 'Open in a new tab')
  await snap(page, 'results-3-finished')
  const [tab, response] = await Promise.all([
    context.waitForEvent('page'),
    context.waitForEvent('response', (answer) => answer.url().includes('/asset/')),
    resultButton.click(),
  ])
  assert.equal(new URL(tab.url()).pathname, `/asset/${encodeURIComponent(result)}`)
  assert.equal(response.status(), 200)
  assert.equal(response.headers()['content-type'], 'image/png')
  assert.deepEqual(await response.body(), readFileSync(result))
  await tab.close()
  await dialog.getByRole('button', { name: 'Close' }).click()
  await dialog.waitFor({ state: 'detached' })

  // In Chinese the reason stands under the translated heading.
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  await page.getByRole('heading', { name: '任务记录' }).waitFor()
  await failedRow.click()
  const zhDialog = page.getByRole('dialog', { name: '任务详情' })
  await zhDialog.waitFor()
  assert.deepEqual(await lines(zhDialog.getByRole('alert')), ['失败原因', REASON])
  await snap(page, 'results-4-failed-zh')
  await zhDialog.getByRole('button', { name: '关闭' }).click()
  await zhDialog.waitFor({ state: 'detached' })
  await finishedRow.click()
  await zhDialog.getByRole('button', { name: result }).waitFor()
  await snap(page, 'results-5-finished-zh')
})
