import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { after, before, test } from 'node:test'
import { crc32, deflateSync } from 'node:zlib'
import { launchChromium, newPage } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startHarness } from './harness/vite_harness.mjs'
import { jpegSize } from './image_size.mjs'
import { startServedApp } from './served_app.mjs'
import { until } from './until.mjs'

const here = dirname(fileURLToPath(import.meta.url))
const readJson = (path) => JSON.parse(readFileSync(path, 'utf8'))
let cloud
let accessToken
let app
let harness
let browser
let folder

function chunk(type, data) {
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

// A solid RGB picture, small enough to write by hand.
function writePng(path, width, height) {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(width, 0)
  header.writeUInt32BE(height, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(width * 3, 0x80)])
  const pixels = deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  writeFileSync(path, Buffer.concat([signature, chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]))
}

// The fake cloud's record of a task, once a worker has sent it.
function cloudTask(clientTaskId) {
  return until(`the cloud to receive ${clientTaskId}`, async () =>
    (await cloud.control('GET', 'tasks')).find((task) => task.clientTaskId === clientTaskId))
}

before(async () => {
  // The fake cloud publishes the demo catalog plus a product with every field type.
  cloud = await startCloudFake()
  const catalog = readJson(join(here, '..', 'fakes', 'cloud', 'demo_catalog.json'))
  catalog.products.push(readJson(join(here, 'harness', 'every_field_product.json')))
  await cloud.control('PUT', 'products/catalog', catalog)
  // Submitted tasks wait at the cloud, so the stored one stays running.
  await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued'] } })
  ;({ accessToken } = await cloud.control('POST', 'tokens', {}))
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  harness = await startHarness(app)
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-form-'))
  writePng(join(folder, 'cup.png'), 64, 48)
  writePng(join(folder, 'ref.png'), 32, 32)
  writeFileSync(join(folder, 'list.txt'), 'a')
})

after(async () => {
  await browser?.close()
  await harness?.stop()
  assert.equal(await app?.stop(), 0)
  await cloud?.stop()
  rmSync(folder, { recursive: true, force: true })
})

test('a catalog product with every field type is filled in, submitted, stored and sent to the cloud', async () => {
  const page = await newPage(browser)
  const image = join(folder, 'cup.png')
  await page.addInitScript((given) => {
    window.harness = given
  }, {
    productType: 'cloud.e2e_every_field',
    accessToken,
    image,
    references: [join(folder, 'ref.png')],
    files: [join(folder, 'list.txt')],
  })
  await page.goto(harness.url('task_form.html'))
  const form = page.locator('#task-form')
  await form.waitFor()

  // A required field left empty blocks the submission and is named.
  await page.getByRole('button', { name: 'Submit' }).click()
  await page.getByText('Please fill in Prompt').waitFor()

  await page.locator('#task-form-prompt').fill('  a blue cup  ')
  await page.getByRole('button', { name: '增加数值' }).click()
  await page.locator('#task-form-notes').fill('studio light')
  await page.locator('#style-cold').check()
  await form.getByLabel('shadow').check()
  await form.getByLabel('border').check()
  await page.locator('#task-form-model_key').selectOption('pro')
  assert.equal(await page.locator('#task-form-resolution').inputValue(), '4k')
  await page.getByRole('switch').click()
  await form.locator('[data-field="image"]').getByRole('button', { name: 'Choose image' }).click()
  await page.locator('#output_dir-overwrite').check()
  await form.locator('[data-field="references"] img').waitFor()

  const area = page.locator('.painting-area')
  await area.locator('img').waitFor()
  await area.scrollIntoViewIfNeeded()
  const box = await area.boundingBox()
  await page.mouse.move(box.x + 40, box.y + 40)
  await page.mouse.down()
  await page.mouse.move(box.x + 160, box.y + 120, { steps: 8 })
  await page.mouse.move(box.x + 280, box.y + 60, { steps: 8 })
  await page.mouse.up()
  await page.getByText('Mask ready').waitFor()

  await page.getByLabel('Hex color code').fill('ff8800')
  await page.getByRole('button', { name: 'Add color' }).click()
  await form.getByRole('button', { name: 'Remove color FF8800' }).waitFor()

  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/ipc/create_task')),
    page.getByRole('button', { name: 'Submit' }).click(),
  ])
  const { payload } = JSON.parse(request.postData())
  const { mask, ...input } = payload.input
  assert.equal(payload.productType, 'cloud.e2e_every_field')
  assert.equal(payload.accessToken, accessToken)
  assert.deepEqual(input, {
    prompt: 'a blue cup',
    strength: '0.75',
    notes: 'studio light',
    style: 'cold',
    extras: ['shadow', 'border'],
    model_key: 'pro',
    resolution: '4k',
    hd: true,
    image,
    references: [join(folder, 'ref.png')],
    output_dir: '1',
    files: [join(folder, 'list.txt')],
    colors: ['#ff8800'],
  })

  // The painted mask was written next to the image, at the image's size.
  const { sourceImage, maskImage } = JSON.parse(mask)
  assert.equal(sourceImage, image)
  assert.match(maskImage, new RegExp(`^${folder}/\\.tmp/cup_mask_\\d+\\.jpg$`))
  assert.deepEqual(jpegSize(readFileSync(maskImage)), { width: 64, height: 48 })

  // A worker sends the task to the cloud with the session's token; the
  // backend stored it with the input as submitted and the token kept out of
  // the record.
  const answer = page.getByTestId('answer')
  await answer.filter({ hasText: /\S/ }).waitFor()
  const [, taskId] = (await answer.innerText()).match(/^created (\S+)$/) ?? []
  assert.ok(taskId, await answer.innerText())
  const sent = await cloudTask(taskId)
  assert.equal(sent.token, accessToken)
  assert.equal(sent.productType, 'cloud.e2e_every_field')
  const task = await app.call('get_task', { taskId })
  assert.equal(task.status, 'running')
  assert.equal(task.productType, 'cloud.e2e_every_field')
  const { mask: storedMask, __cloudPointsDebited: debited, ...storedInput } = task.input
  assert.equal(debited, true)
  assert.deepEqual(storedInput, input)
  assert.equal(storedMask, mask)
  assert.ok(!JSON.stringify(task).includes(accessToken))
  const recent = await app.call('list_tasks_recent', { limit: 10 })
  assert.deepEqual(recent.map((entry) => entry.id), [taskId])
  await page.close()
})
