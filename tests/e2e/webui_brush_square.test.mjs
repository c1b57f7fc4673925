// The colour replacement form sends its brush edit as square assets: a wide
// picture chosen in the page's chooser and painted over goes to the cloud
// padded onto a square, with the geometry that cuts the result back.
import assert from 'node:assert/strict'
import { mkdirSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { jpegSize, pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { chooseInPage, closeAll, openCloudUser } from './served_session.mjs'

let opened = {}
let pictures

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-brush-' })
  pictures = join(opened.folder, 'pictures')
  mkdirSync(pictures)
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=1000x600', '-frames:v', '1', join(pictures, 'model.png')])
})

after(() => closeAll(opened))

test('a painted 1000x600 picture is sent as 1000x1000 padded files with its square geometry', async () => {
  const { page } = opened.session
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: '图片' }).click()
  await page.locator('.tool-card[data-product-type="cloud.batch_color_replace"]').getByRole('button', { name: 'Start' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.waitFor()

  const brush = dialog.locator('[data-field="model_display"]')
  await brush.getByRole('button', { name: 'Import image' }).click()
  await chooseInPage(page, { folder: pictures, names: ['model.png'] })
  const area = brush.locator('.painting-area')
  await area.locator('img').waitFor()
  await area.scrollIntoViewIfNeeded()
  const box = await area.boundingBox()
  await page.mouse.move(box.x + 60, box.y + 60)
  await page.mouse.down()
  await page.mouse.move(box.x + 200, box.y + 120, { steps: 10 })
  await page.mouse.up()
  await brush.getByText('Mask ready').waitFor()

  await dialog.getByLabel('Hex color code').fill('ff8800')
  await dialog.getByRole('button', { name: 'Add color' }).click()

  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/ipc/create_task')),
    dialog.getByRole('button', { name: 'Start', exact: true }).click(),
  ])
  const { payload } = JSON.parse(request.postData())
  const { input } = payload
  const source = join(pictures, 'model.png')
  assert.equal(input.source_image, source)
  assert.deepEqual(input.square_pad, { original_width: 1000, original_height: 600, pad_x: 0, pad_y: 200, square_size: 1000, applied: true })
  assert.match(input.image, new RegExp(`^${pictures}/\\.tmp/brush_sq_image_\\d+\\.png$`))
  assert.match(input.reference_image, new RegExp(`^${pictures}/\\.tmp/brush_sq_mask_\\d+\\.jpg$`))
  assert.deepEqual(pngSize(readFileSync(input.image)), { width: 1000, height: 1000 })
  assert.deepEqual(jpegSize(readFileSync(input.reference_image)), { width: 1000, height: 1000 })
})
