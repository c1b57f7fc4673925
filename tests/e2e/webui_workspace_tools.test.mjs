// The image tools of the workspace canvas on the page served from the web UI's
// sources: remove background on the selected picture creates its cloud task
// with a placeholder over the picture, and a painted mask is erased through
// square-padded inputs.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, extname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium, newContext } from './browser.mjs'
import { demoCatalogWithout, startCloudFake } from './cloud_fake.mjs'
import { jpegSize, pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { openProductWorkspace, snap } from './served_session.mjs'
import { until } from './until.mjs'

const REMOVE_BG = 'cloud.ecom_remove_background'
const ERASE = 'cloud.content_erase'

// The demo catalog with the two canvas edits used here as this test has them.
function catalogWithCanvasEdits() {
  const catalog = demoCatalogWithout([REMOVE_BG, ERASE])
  const edit = (productType, name, models) => ({
    productType,
    name,
    version: '1.0.0',
    productCategory: '图片',
    productCategoryId: 'c_image',
    productDomain: 'ecommerce',
    executionMode: 'cloud',
    form: {
      fields: [
        { key: 'image', label: 'Image', type: 'image_path', required: true },
        { key: 'model_key', label: 'Model', type: 'select', required: false, default: models[1], options: models.map((value) => ({ label: value, value })) },
      ],
    },
    sortOrder: 80,
  })
  catalog.products.push(edit(REMOVE_BG, 'Remove background', ['bg-fast', 'bg-fine']), edit(ERASE, 'Content erase', ['erase-1']))
  catalog.pointsRules.push({ productType: REMOVE_BG, modelKey: '', pointsCost: 3 }, { productType: ERASE, modelKey: '', pointsCost: 4 })
  return catalog
}

let cloud
let app
let browser
let context
let page
let folder
let product

// Opens the workspace holding only the picture, at 60 % and (200, y).
async function openWithPicture(y) {
  const item = { assetPath: product.baseImagePath, assetName: basename(product.baseImagePath), mediaType: 'image', x: 200, y, scaleX: 0.6, scaleY: 0.6 }
  await openProductWorkspace(page, app, product.id, { zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item] })
}

// Clicks a canvas point until `toolbar` shows: the picture takes clicks once it has loaded.
async function selectUntilShown(canvas, at, toolbar) {
  await until('the picture selected', async () => {
    await page.mouse.click(canvas.x + at.x, canvas.y + at.y)
    return toolbar.isVisible()
  })
}

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'products/catalog', catalogWithCanvasEdits())
  await cloud.control('PUT', 'releases', [])
  // Tasks stay queued at the cloud, so their placeholders stay on the canvas.
  await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued'] } })
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-tools-'))
  context = await newContext(browser, { viewport: { width: 1440, height: 900 } })
  await context.addInitScript(() => localStorage.setItem('velmora-app-locale', 'en'))
  page = await context.newPage()
  await page.goto(app.startUrl)
  const signIn = page.getByRole('button', { name: 'Sign in' })
  await signIn.waitFor()
  const popup = context.waitForEvent('page')
  await signIn.click()
  await (await popup).waitForLoadState()
  await page.locator('#workspace-path').waitFor()
  await page.locator('#workspace-path').fill(join(folder, 'workspace'))
  await page.getByRole('button', { name: 'Use this folder' }).click()
  // Stored once the setup screen goes; a product needs the workspace.
  await page.locator('#workspace-path').waitFor({ state: 'detached' })

  const picture = join(folder, 'wide.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=1000x600', '-frames:v', '1', picture])
  product = await app.call('create_product_with_base_image', { name: 'Wide mug', sellingPoints: '', imagePath: picture })
  // The backend holds the catalog before the page reads it.
  await until('the catalog', async () => (await app.call('sync_products_from_cloud', { locale: 'en' })).products.some((p) => p.productType === ERASE))
  // The picture at 60 %, with room above it for the tool bar.
  await openWithPicture(150)
})

after(async () => {
  await context?.close()
  await browser?.close()
  if (app) assert.equal(await app.stop(), 0)
  await cloud?.stop()
  if (folder) rmSync(folder, { recursive: true, force: true })
})

const centreOf = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 })

// The selected picture's frame on the page, from its corner handles.
async function selectedFrame() {
  const tl = centreOf(await page.locator('.workspace-handle-tl').boundingBox())
  const br = centreOf(await page.locator('.workspace-handle-br').boundingBox())
  return { x: tl.x, y: tl.y, width: br.x - tl.x, height: br.y - tl.y }
}

// The task that `click` creates, once the page has shown `notice`; the wait
// for the notice, which stays a few seconds only, starts before the click.
async function createTaskRequest(click, notice) {
  const [request] = await Promise.all([
    page.waitForRequest((r) => r.url().endsWith('/ipc/create_task')),
    page.getByText(notice).waitFor(),
    click(),
  ])
  const response = await request.response()
  assert.equal(response.status(), 200, await response.text())
  return { payload: JSON.parse(request.postData()).payload, task: await response.json() }
}

// The grey level of a JPEG at one pixel.
async function greyAt(path, x, y) {
  const bytes = await runTool('ffmpeg', ['-v', 'error', '-i', path, '-vf', `format=gray,crop=1:1:${x}:${y}`, '-f', 'rawvideo', '-pix_fmt', 'gray', '-'])
  return bytes[0]
}

test('remove background sends its input and puts a placeholder over the picture', async () => {
  const canvas = await page.getByTestId('workspace-canvas').boundingBox()
  const toolbar = page.getByRole('toolbar', { name: 'Image tools' })
  await selectUntilShown(canvas, { x: 500, y: 330 }, toolbar)
  assert.deepEqual(await toolbar.getByRole('button').allTextContents(), [
    'Remove background',
    'Image enhance',
    'Angle adjust',
    'Text edit',
    'Image translate',
    'Free edit',
    'Crop',
  ])
  const frame = await selectedFrame()
  const bar = await toolbar.boundingBox()
  assert.ok(Math.abs(bar.y + bar.height - (frame.y - 36)) <= 1, `tool bar bottom ${bar.y + bar.height}, picture top ${frame.y}`)
  assert.ok(Math.abs(centreOf(bar).x - centreOf(frame).x) <= 1)
  await snap(page, 'en-12-toolbar')

  await toolbar.getByRole('button', { name: 'Remove background' }).click()
  const feature = page.getByRole('toolbar', { name: 'Remove background' })
  assert.equal(await feature.getByRole('combobox').inputValue(), 'bg-fine')
  await feature.getByRole('textbox', { name: 'Keep subject (optional)' }).fill('  the mug ')
  const confirm = feature.getByRole('button', { name: /Confirm/ })
  assert.match(await confirm.textContent(), /3$/)
  const { payload } = await createTaskRequest(() => confirm.click(), 'Remove background task created.')
  const stem = basename(product.baseImagePath, extname(product.baseImagePath))
  assert.equal(payload.productType, REMOVE_BG)
  assert.deepEqual(payload.input, {
    image: product.baseImagePath,
    model_key: 'bg-fine',
    preserve_subject: 'the mug',
    custom_base_name: `${stem}_bg removed`,
    output_dir: product.productDirPath,
  })
  const placeholder = page.locator('.workspace-generating-frame')
  await placeholder.waitFor()
  const spot = centreOf(await placeholder.boundingBox())
  assert.ok(Math.abs(spot.x - centreOf(frame).x) <= 2 && Math.abs(spot.y - centreOf(frame).y) <= 2, JSON.stringify({ spot, frame }))
})

test('painted strokes are erased through a mask and square-padded inputs', async () => {
  // Selects the picture again, away from the placeholder in its middle.
  const canvas = await page.getByTestId('workspace-canvas').boundingBox()
  await page.mouse.click(canvas.x + 220, canvas.y + 170)
  await page.getByRole('toolbar', { name: 'Image tools' }).waitFor()
  const frame = await selectedFrame()
  await page.getByRole('button', { name: 'Brush', exact: true }).click()
  await page.getByTestId('workspace-brush-layer').waitFor()
  assert.equal(await page.getByRole('button', { name: 'Brush', exact: true }).getAttribute('aria-pressed'), 'true')

  // A horizontal stroke across the upper quarter, from 20 % to 60 % of the width.
  const y = frame.y + frame.height * 0.25
  await page.mouse.move(frame.x + frame.width * 0.2, y)
  await page.mouse.down()
  await page.mouse.move(frame.x + frame.width * 0.6, y, { steps: 12 })
  await page.mouse.up()
  const actions = page.getByRole('toolbar', { name: 'Brush actions' })
  await actions.getByRole('button', { name: 'Content erase' }).waitFor()
  await snap(page, 'en-12-brush')
  await actions.getByRole('button', { name: 'Content erase' }).click()
  const confirm = actions.getByRole('button', { name: /Confirm/ })
  const { payload } = await createTaskRequest(() => confirm.click(), 'Content erase task created.')
  const { input } = payload
  assert.equal(payload.productType, ERASE)
  const tmp = join(product.productDirPath, '.tmp')
  const stem = basename(product.baseImagePath, extname(product.baseImagePath))
  const masks = readdirSync(tmp).filter((name) => new RegExp(`^${stem}_mask_\\d+\\.jpg$`).test(name))
  assert.equal(masks.length, 1, readdirSync(tmp).join(', '))
  const mask = join(tmp, masks[0])
  assert.deepEqual(jpegSize(readFileSync(mask)), { width: 1000, height: 600 })
  assert.ok((await greyAt(mask, 400, 150)) > 200, 'white under the stroke')
  assert.ok((await greyAt(mask, 400, 450)) < 50, 'black elsewhere')
  assert.ok((await greyAt(mask, 900, 150)) < 50, 'black beyond the stroke')
  assert.equal(input.source_image, product.baseImagePath)
  assert.deepEqual(input.square_pad, { original_width: 1000, original_height: 600, pad_x: 0, pad_y: 200, square_size: 1000, applied: true })
  assert.deepEqual(pngSize(readFileSync(input.image)), { width: 1000, height: 1000 })
  assert.deepEqual(jpegSize(readFileSync(input.reference_image)), { width: 1000, height: 1000 })
  assert.equal(input.model_key, 'erase-1')
  assert.equal(input.custom_base_name, `${stem}_content erased`)
  assert.equal(input.output_dir, product.productDirPath)
  // The brush went off with the task.
  await page.getByTestId('workspace-brush-layer').waitFor({ state: 'detached' })
  assert.equal(await page.getByRole('button', { name: 'Brush', exact: true }).getAttribute('aria-pressed'), 'false')
  await until('two tasks at the cloud', async () => (await cloud.control('GET', 'tasks')).length === 2)
})

test('the tool bar and the brush in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  // The picture alone again, without the placeholders of the tasks above.
  await openWithPicture(150)
  const canvas = await page.getByTestId('workspace-canvas').boundingBox()
  const toolbar = page.getByRole('toolbar', { name: '图片工具' })
  await selectUntilShown(canvas, { x: 500, y: 330 }, toolbar)
  await toolbar.getByRole('button', { name: '去背景' }).waitFor()
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'zh-CN-12-toolbar')

  await page.getByRole('button', { name: '画笔', exact: true }).click()
  await page.getByTestId('workspace-brush-layer').waitFor()
  const frame = await selectedFrame()
  const y = frame.y + frame.height * 0.25
  await page.mouse.move(frame.x + frame.width * 0.2, y)
  await page.mouse.down()
  await page.mouse.move(frame.x + frame.width * 0.6, y, { steps: 12 })
  await page.mouse.up()
  await page.getByRole('toolbar', { name: '画笔操作' }).getByRole('button', { name: '内容擦除' }).waitFor()
  await snap(page, 'zh-CN-12-brush')

  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
})

test('the tool bar of a picture in the top row lies below it, inside the canvas, and takes clicks', async () => {
  await openWithPicture(4)
  const canvas = await page.getByTestId('workspace-canvas').boundingBox()
  const toolbar = page.getByRole('toolbar', { name: 'Image tools' })
  await selectUntilShown(canvas, { x: 500, y: 180 }, toolbar)
  const frame = await selectedFrame()
  const bar = await toolbar.boundingBox()
  assert.ok(bar.y > frame.y + frame.height && bar.y + bar.height <= canvas.y + canvas.height, JSON.stringify({ bar, frame, canvas }))
  assert.ok(Math.abs(centreOf(bar).x - centreOf(frame).x) <= 1)
  await toolbar.getByRole('button', { name: 'Image enhance' }).click()
  await page.getByRole('toolbar', { name: 'Image enhance' }).waitFor()
})
