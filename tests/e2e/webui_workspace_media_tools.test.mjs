// The canvas's local media tools on the served backend with the web UI's own
// sources: a crop with a typed size and a second crop beside the first, a
// merge whose order was changed by dragging, and a video cut into 15-second
// parts, every result written into the product folder and added to the canvas.
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { openProductWorkspace, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

let cloud
let app
let browser
let session
let page
let folder
let product

const ffmpeg = (...args) => runTool('ffmpeg', ['-v', 'error', '-y', ...args])
const solid = async (name, colour, size) => {
  const path = join(product.productDirPath, name)
  await ffmpeg('-f', 'lavfi', '-i', `color=c=${colour}:s=${size}`, '-frames:v', '1', path)
  return path
}
const durationOf = async (path) =>
  Number((await runTool('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', path])).toString().trim())
// The colour of the top-left pixel of a picture, as [r, g, b].
const topPixel = async (path) => [...(await runTool('ffmpeg', ['-v', 'error', '-i', path, '-vf', 'crop=1:1:0:0', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']))]

const item = (assetPath, x, y, extra = {}) => ({
  assetPath,
  assetName: assetPath.split('/').pop(),
  mediaType: 'image',
  x,
  y,
  scaleX: 1,
  scaleY: 1,
  ...extra,
})
const stored = async () => JSON.parse(await app.call('get_product_workspace_snapshot', { productId: product.id }))
const storedPaths = async () => (await stored()).items.map((entry) => entry.assetPath)
const canvas = () => page.getByTestId('workspace-canvas')

async function openWorkspace(document) {
  await openProductWorkspace(page, app, product.id, document)
}

async function clickCanvas(x, y, options = {}) {
  const box = await canvas().boundingBox()
  await page.mouse.click(box.x + x, box.y + y, options)
}

// Selects the item under a canvas point and waits for its pixel size to be known.
async function selectAt(x, y, size) {
  await clickCanvas(x, y)
  await page.locator('.workspace-pixel-size', { hasText: size }).waitFor()
}

const notice = (text) => page.locator('[data-sonner-toast]', { hasText: text }).first()
// Waits out the notices of earlier steps before a screenshot.
const noticesGone = () => until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-media-tools-'))
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
  page = session.page
  const base = join(folder, 'base.png')
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base)
  product = await app.call('create_product_with_base_image', { name: 'Media mug', sellingPoints: '', imagePath: base })
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
})

after(async () => {
  await session?.context.close()
  await browser?.close()
  assert.equal(await app?.stop(), 0)
  await cloud?.stop()
  if (folder) rmSync(folder, { recursive: true, force: true })
})

test('a 1:1 crop typed 600 wide writes 600 × 600; a second crop keeps the first file', async () => {
  const photo = await solid('photo.png', 'orange', '1200x900')
  // Half scale: 600 × 450 view pixels at (100, 100).
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(photo, 100, 100, { scaleX: 0.5, scaleY: 0.5 })] })
  await selectAt(400, 325, '1200 x 900')
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: 'Crop' }).click()
  await page.getByTestId('workspace-crop-frame').waitFor()
  assert.equal(await page.locator('.workspace-handle:not(.workspace-crop-handle)').count(), 0)
  await page.getByRole('combobox', { name: 'Crop ratio' }).selectOption('1:1')
  const width = page.getByRole('spinbutton', { name: 'Width' })
  await width.fill('0')
  await width.press('Enter')
  await notice('Enter valid crop dimensions (pixels).').waitFor()
  await width.fill('600')
  await width.press('Enter')
  assert.equal(await page.getByRole('spinbutton', { name: 'Height' }).inputValue(), '600')
  await page.locator('.workspace-crop-label', { hasText: '600 x 600' }).waitFor()
  await noticesGone()
  await snap(page, 'en-12-crop')
  await page.getByRole('button', { name: 'Apply crop' }).click()
  await notice('Cropped image saved and added to canvas.').waitFor()
  const first = join(product.productDirPath, 'photo_crop.png')
  assert.deepEqual(pngSize(readFileSync(first)), { width: 600, height: 600 })
  await page.getByTestId('workspace-crop-frame').waitFor({ state: 'detached' })

  await selectAt(400, 325, '1200 x 900')
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: 'Crop' }).click()
  await page.getByRole('button', { name: 'Apply crop' }).click()
  const second = join(product.productDirPath, 'photo_crop2.png')
  await until('the second crop', () => existsSync(second))
  assert.deepEqual(pngSize(readFileSync(first)), { width: 600, height: 600 })
  // Inset by 24 view pixels on each side: 552 × 402 of 600 × 450, at half scale.
  assert.deepEqual(pngSize(readFileSync(second)), { width: 1104, height: 804 })
  await until('both crops stored', async () => {
    const paths = await storedPaths()
    return [photo, first, second].every((path) => paths.includes(path))
  })
})

test('a merge puts the image dragged to place 1 on top', async () => {
  const red = await solid('red.png', 'red', '200x200')
  const blue = await solid('blue.png', 'blue', '300x100')
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(red, 100, 100), item(blue, 400, 100)] })
  await selectAt(200, 200, '200 x 200')
  await page.keyboard.down('Control')
  await clickCanvas(550, 150)
  await page.keyboard.up('Control')
  await clickCanvas(550, 150, { button: 'right' })
  await page.getByRole('menuitem', { name: 'Merge images' }).click()
  const dialog = page.getByRole('dialog', { name: 'Merge images' })
  await dialog.getByText('Final width: 300 px').waitFor()
  const thumbs = dialog.locator('.merge-thumb')
  assert.deepEqual(await thumbs.evaluateAll((nodes) => nodes.map((node) => node.dataset.path)), [red, blue])

  const from = await thumbs.nth(1).boundingBox()
  const to = await thumbs.nth(0).boundingBox()
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2)
  await page.mouse.down()
  await page.mouse.move(from.x + from.width / 2 - 10, from.y + from.height / 2, { steps: 4 })
  await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 12 })
  await page.mouse.up()
  await until('the new order', async () => (await thumbs.first().getAttribute('data-path')) === blue)
  await noticesGone()
  await snap(page, 'en-12-merge')
  await dialog.getByRole('button', { name: 'Confirm' }).click()
  await notice('Merge complete. Added to canvas.').waitFor()
  const merged = join(product.productDirPath, 'Merge images.png')
  // 300 wide: blue at 300 × 100, then red scaled to 300 × 300.
  assert.deepEqual(pngSize(readFileSync(merged)), { width: 300, height: 400 })
  const [r, g, b] = await topPixel(merged)
  assert.ok(b > 200 && r < 60 && g < 60, `top pixel ${[r, g, b]}`)
  await until('the merge stored', async () => (await storedPaths()).includes(merged))
})

test('a 31.5 s video is cut into 15, 15 and 1.5 s parts, added in order', async () => {
  const clip = join(product.productDirPath, 'clip.mp4')
  await ffmpeg(
    ...['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100'],
    ...['-t', '31.5', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip],
  )
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(clip, 100, 100, { mediaType: 'video' })] })
  await page.locator('.workspace-play-button').click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Split 15s' }).click()
  await notice('Split into 3 segment(s) and added to canvas.').waitFor({ timeout: 120000 })
  // Named by the English template: number, start and end seconds, source stem.
  const names = readdirSync(product.productDirPath).filter((name) => name.startsWith('Segment')).sort()
  assert.deepEqual(names, ['Segment1_0-15s_clip.mp4', 'Segment2_15-30s_clip.mp4', 'Segment3_30-31s_clip.mp4'])
  const parts = names.map((name) => join(product.productDirPath, name))
  const durations = await Promise.all(parts.map(durationOf))
  assert.ok(Math.abs(durations[0] - 15) < 0.1 && Math.abs(durations[1] - 15) < 0.1, `durations ${durations}`)
  assert.ok(Math.abs(durations[2] - 1.5) < 0.2, `durations ${durations}`)
  await until('the parts stored in order', async () => {
    const paths = await storedPaths()
    return JSON.stringify(paths.filter((path) => parts.includes(path))) === JSON.stringify(parts)
  })
})

test('the crop frame and the merge dialog in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  const photo = join(product.productDirPath, 'photo.png')
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(photo, 100, 100, { scaleX: 0.5, scaleY: 0.5 })] })
  await selectAt(400, 325, '1200 x 900')
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: '裁剪' }).click()
  await page.getByTestId('workspace-crop-frame').waitFor()
  await page.getByRole('combobox', { name: '裁剪比例' }).selectOption('1:1')
  const width = page.getByRole('spinbutton', { name: '宽' })
  await width.fill('600')
  await width.press('Enter')
  await page.locator('.workspace-crop-label', { hasText: '600 x 600' }).waitFor()
  await noticesGone()
  await snap(page, 'zh-CN-12-crop')

  const red = join(product.productDirPath, 'red.png')
  const blue = join(product.productDirPath, 'blue.png')
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(red, 100, 100), item(blue, 400, 100)] })
  await selectAt(200, 200, '200 x 200')
  await page.keyboard.down('Control')
  await clickCanvas(550, 150)
  await page.keyboard.up('Control')
  await clickCanvas(550, 150, { button: 'right' })
  await page.getByRole('menuitem', { name: '合并图片' }).click()
  const dialog = page.getByRole('dialog', { name: '图片拼合' })
  await dialog.getByText('最终宽度：300 px').waitFor()
  await noticesGone()
  await snap(page, 'zh-CN-12-merge')
  await dialog.getByRole('button', { name: '取消' }).click()
  await dialog.waitFor({ state: 'detached' })

  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
})
