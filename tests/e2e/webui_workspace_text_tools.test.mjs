// The free-edit prompt bar and the OCR text-edit panel of the workspace canvas,
// served from the web UI's sources: the task each one creates, with its
// prompt, reference pictures and edit list.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { fileURLToPath } from 'node:url'
import { launchChromium } from './browser.mjs'
import { demoCatalogWithout, startCloudFake } from './cloud_fake.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { chooseInPage, closeAll, openProductWorkspace, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

const demoCatalog = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'cloud', 'demo_catalog.json'), 'utf8'),
)

const editProduct = (productType, operation) => ({
  ...demoCatalog.products[0],
  productType,
  name: productType,
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_select', required: true },
      { key: 'model_key', label: 'model', type: 'select', required: false, default: 'edit-pro', options: [{ label: 'Edit Pro', value: 'edit-pro' }] },
      { key: 'prompt', label: 'prompt', type: 'textarea', required: false },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation, resultMode: 'images', isMultipart: true, mockOutput: { images: 1 } },
})

const withoutEdits = demoCatalogWithout(['cloud.image_free_edit', 'cloud.image_text_edit'])
const catalog = {
  ...withoutEdits,
  products: [...withoutEdits.products, editProduct('cloud.image_free_edit', 'free_edit'), editProduct('cloud.image_text_edit', 'text_edit')],
  pointsRules: [
    ...withoutEdits.pointsRules,
    { productType: 'cloud.image_free_edit', modelKey: '', pointsCost: 3 },
    { productType: 'cloud.image_text_edit', modelKey: '', pointsCost: 2 },
  ],
}

const opened = {}
let page
let product
let picture
let reference

const canvas = () => page.getByTestId('workspace-canvas')

const tasksOfType = async (productType) =>
  (await opened.app.call('list_tasks', undefined, {})).filter((task) => task.productType === productType)

// Stores a document holding only the picture and opens it; an open workspace
// is left first, since leaving writes its own scene.
async function openWorkspace() {
  const document = {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: [{ assetPath: picture, assetName: 'label.png', mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 }],
  }
  await openProductWorkspace(page, opened.app, product.id, document)
}

// Waits out the notices of earlier steps before a screenshot.
const noticesGone = () => until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)

// Selects the picture by a click on its middle.
async function selectPicture() {
  const box = await canvas().boundingBox()
  await page.mouse.click(box.x + 200, box.y + 260)
  await page.locator('.workspace-image-toolbar-anchor').waitFor()
}

before(async () => {
  opened.cloud = await startCloudFake()
  await opened.cloud.control('PUT', 'releases', [])
  await opened.cloud.control('PUT', 'products/catalog', catalog)
  opened.app = await startServedApp(undefined, { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl })
  await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  opened.browser = await launchChromium()
  opened.folder = mkdtempSync(join(tmpdir(), 'velmora-text-tools-'))
  opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace') })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', { name: 'Label mug', sellingPoints: '', imagePath: base })
  picture = join(product.productDirPath, 'label.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=200x200', '-frames:v', '1', '-y', picture])
  reference = join(opened.folder, 'ref.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=blue:s=80x80', '-frames:v', '1', '-y', reference])
  await openWorkspace()
})

after(async () => {
  await closeAll(opened)
})

test('free edit sends the prompt with the chip as picture 2 and the chosen picture as reference', async () => {
  await selectPicture()
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: 'Free edit' }).click()
  const bar = page.getByTestId('free-edit-bar')
  const editor = bar.getByRole('textbox', { name: 'Edit prompt' })
  await editor.click()
  await page.keyboard.type('Make it like ')
  await bar.getByRole('button', { name: 'Insert reference image' }).click()
  await chooseInPage(page, { folder: opened.folder, names: ['ref.png'] })
  await bar.locator('.free-edit-chip', { hasText: 'ref.png' }).waitFor()
  await page.keyboard.type(' please')
  await noticesGone()
  await snap(page, 'en-12-prompt-bar')
  await bar.getByRole('button', { name: /^Apply changes/ }).click()
  const [task] = await until('the free-edit task', async () => {
    const found = await tasksOfType('cloud.image_free_edit')
    return found.length > 0 && found
  })
  assert.equal(task.input.prompt, 'Make it like 图2\u200b please')
  assert.deepEqual(task.input.reference_images, [reference])
  assert.equal(task.input.image, picture)
  assert.equal(task.input.model_key, 'edit-pro')
  assert.equal(task.input.custom_base_name, 'label_edited')
  await bar.waitFor({ state: 'detached' })
})

test('text edit falls back to the cloud OCR and sends the one changed line with its quadrilateral', async () => {
  const texts = ['Insulated', 'Steel mug', '500 ml', 'Keeps hot', 'Made well']
  const regions = texts.map((_, row) => ({ quad: [[10, 10 + 30 * row], [180.4, 10 + 30 * row], [180.4, 30.5 + 30 * row], [10, 30.5 + 30 * row]] }))
  await opened.cloud.control('POST', 'script', { method: 'POST', path: '/api/ocr/workspace', json: { texts, regions } })
  await openWorkspace()
  await selectPicture()
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: 'Text edit' }).click()
  const panel = page.getByTestId('text-edit-panel')
  const lines = panel.locator('textarea')
  await until('five recognised lines', async () => (await lines.count()) === 5)
  assert.deepEqual(await lines.evaluateAll((areas) => areas.map((area) => area.value)), texts)
  await lines.nth(2).fill('750 ml')
  await noticesGone()
  await snap(page, 'en-12-text-panel')
  await panel.getByRole('button', { name: /^Apply changes/ }).click()
  const [task] = await until('the text-edit task', async () => {
    const found = await tasksOfType('cloud.image_text_edit')
    return found.length > 0 && found
  })
  assert.deepEqual(task.input.text_edit_ocr_edits, [{ lineIndex: 2, from: '500 ml', to: '750 ml', quadPixels: regions[2].quad }])
  assert.equal(
    task.input.prompt,
    '【坐标系】以下为原图像素坐标：原点位于图像左上角，x 轴向右、y 轴向下。\n\n' +
      '【样式与画面保持不变】除下列序号所列的文字替换外，须完整保留原有文字的字体、字号、字重、颜色（含渐变与透明度）、描边、阴影、透视与旋转、字间距与行距、对齐方式，以及各文字块在原图中的位置与区域占位；除文字内容按清单修改外，图像其它任何地方（背景、商品主体、Logo、装饰及未列入清单的文字等）均须保持不变。\n\n' +
      '【文字替换清单】\n' +
      '1. 将图形中以坐标点(10,70)、(180,70)、(180,91)、(10,91)顺次连线所围成的四边形区域内的原文 "500 ml" 改为 "750 ml"。',
  )
  assert.equal(task.input.custom_base_name, 'label_text edited')
  const ocr = (await opened.cloud.control('GET', 'requests')).filter((request) => String(request.path).endsWith('/ocr/workspace'))
  assert.equal(ocr.length, 1)
  await panel.waitFor({ state: 'detached' })
})

test('Escape closes the free-edit bar and the text panel and leaves pan mode; a crop closes the free-edit bar', async () => {
  await opened.cloud.control('POST', 'script', { method: 'POST', path: '/api/ocr/workspace', json: { texts: ['Mug'], regions: [] } })
  await openWorkspace()
  await selectPicture()
  const tools = page.locator('.workspace-image-toolbar-anchor')
  const bar = page.getByTestId('free-edit-bar')
  await tools.getByRole('button', { name: 'Free edit' }).click()
  await bar.getByRole('textbox', { name: 'Edit prompt' }).click()
  await page.keyboard.press('Escape')
  await bar.waitFor({ state: 'detached' })

  await tools.getByRole('button', { name: 'Text edit' }).click()
  const panel = page.getByTestId('text-edit-panel')
  await panel.waitFor()
  await page.keyboard.press('Escape')
  await panel.waitFor({ state: 'detached' })

  await tools.getByRole('button', { name: 'Free edit' }).click()
  await bar.waitFor()
  await tools.getByRole('button', { name: 'Crop' }).click()
  await page.getByTestId('workspace-crop-frame').waitFor()
  await bar.waitFor({ state: 'detached' })

  const pan = page.getByRole('button', { name: 'Pan', exact: true })
  await pan.click()
  await until('pan mode on', async () => (await pan.getAttribute('aria-pressed')) === 'true')
  await page.keyboard.press('Escape')
  await until('pan mode off', async () => (await pan.getAttribute('aria-pressed')) === 'false')
  assert.equal(await canvas().evaluate((element) => element.classList.contains('workspace-canvas-pan')), false)
})

test('the prompt bar and the text panel in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  await openWorkspace()
  await selectPicture()
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: '自由编辑' }).click()
  const bar = page.getByTestId('free-edit-bar')
  await bar.getByRole('textbox', { name: '编辑提示词' }).click()
  await page.keyboard.type('改成像 ')
  await bar.getByRole('button', { name: '插入参考图' }).click()
  await chooseInPage(page, { folder: opened.folder, names: ['ref.png'] })
  await bar.locator('.free-edit-chip', { hasText: 'ref.png' }).waitFor()
  await page.keyboard.type(' 的颜色')
  await noticesGone()
  await snap(page, 'zh-CN-12-prompt-bar')

  const texts = ['保温杯', '不锈钢', '500 毫升', '长效保温', '品质之选']
  const regions = texts.map((_, row) => ({ quad: [[10, 10 + 30 * row], [180, 10 + 30 * row], [180, 30 + 30 * row], [10, 30 + 30 * row]] }))
  await opened.cloud.control('POST', 'script', { method: 'POST', path: '/api/ocr/workspace', json: { texts, regions } })
  await openWorkspace()
  await selectPicture()
  await page.locator('.workspace-image-toolbar-anchor').getByRole('button', { name: '文字编辑' }).click()
  const lines = page.getByTestId('text-edit-panel').locator('textarea')
  await until('five recognised lines', async () => (await lines.count()) === 5)
  await lines.nth(2).fill('750 毫升')
  await noticesGone()
  await snap(page, 'zh-CN-12-text-panel')

  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
})
