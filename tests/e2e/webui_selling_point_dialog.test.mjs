// The selling-point conversion dialog opened from the canvas menu: the
// product's selling points, one prompt written for each chosen one and the
// task group created from them, in English and in Chinese.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { fileURLToPath } from 'node:url'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { closeAll, openProductWorkspace, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

const demoCatalog = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'cloud', 'demo_catalog.json'), 'utf8'),
)
const productType = 'cloud.selling_point_conversion_image'
const promptPath = '/api/analysis/selling-point-conversion-prompt'

const sellingPointProduct = {
  ...demoCatalog.products[0],
  productType,
  name: 'Selling point conversion',
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_select', required: true },
      { key: 'platform_id', label: 'platform', type: 'select', required: false, default: 'tmall', options: [{ label: '天猫', value: 'tmall' }, { label: 'Amazon', value: 'amazon' }] },
      { key: 'model_key', label: 'model', type: 'select', required: false, default: 'sp-pro', options: [{ label: 'SP Pro', value: 'sp-pro' }] },
      { key: 'generation_language', label: 'language', type: 'select', required: false, default: 'English', options: [{ label: 'English', value: 'English' }] },
      { key: 'generation_prompt', label: 'prompt', type: 'textarea', required: true },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation: 'selling_point_conversion', resultMode: 'images', isMultipart: true, mockOutput: { images: 1 } },
}

const catalog = {
  ...demoCatalog,
  products: [...demoCatalog.products.filter((entry) => entry.productType !== productType), sellingPointProduct],
  pointsRules: [...demoCatalog.pointsRules.filter((rule) => rule.productType !== productType), { productType, modelKey: '', pointsCost: 2 }],
}

const opened = {}
let page
let product
let picture

async function openFromCanvas(menu) {
  const box = await page.getByTestId('workspace-canvas').boundingBox()
  await page.mouse.click(box.x + 200, box.y + 260)
  await page.mouse.click(box.x + 200, box.y + 260, { button: 'right' })
  await page.getByRole('menuitem', { name: menu.generate }).hover()
  await page.getByRole('menuitem', { name: menu.entry }).click()
  return page.getByRole('dialog', { name: menu.title })
}

before(async () => {
  opened.cloud = await startCloudFake()
  await opened.cloud.control('PUT', 'releases', [])
  await opened.cloud.control('PUT', 'products/catalog', catalog)
  opened.app = await startServedApp(undefined, { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl })
  await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  opened.browser = await launchChromium()
  opened.folder = mkdtempSync(join(tmpdir(), 'velmora-selling-point-'))
  opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace') })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', {
    name: 'Travel mug',
    sellingPoints: 'Keeps drinks hot/cold: 12 hours；Leak-proof lid;Fits car cup holders',
    imagePath: base,
  })
  picture = join(product.productDirPath, 'mug.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=navy:s=200x200', '-frames:v', '1', '-y', picture])
  const document = {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: [{ assetPath: picture, assetName: 'mug.png', mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 }],
  }
  await openProductWorkspace(page, opened.app, product.id, document)
})

after(async () => {
  await closeAll(opened)
})

test('the canvas menu opens the dialog for the picture, which writes a prompt per selling point and creates the group', async () => {
  const dialog = await openFromCanvas({ generate: 'Generate images', entry: 'Selling point image', title: 'Selling point conversion' })
  await dialog.getByLabel('Fits car cup holders').check()
  await dialog.getByLabel('Keeps drinks hot/cold: 12 hours').check()
  await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
  await page.getByText('Generated 2 selling point prompt(s).').waitFor()
  const prompts = await dialog.locator('textarea').evaluateAll((boxes) => boxes.map((box) => box.value))
  assert.deepEqual(prompts, ['selling point conversion from mug.png', 'selling point conversion from mug.png'])
  const sent = (await opened.cloud.control('GET', 'analysis')).filter((entry) => entry.path === promptPath)
  const textOf = (entry, name) => entry.parts.find((part) => part.name === name)?.text
  assert.deepEqual(
    sent.map((entry) => [textOf(entry, 'targetSellingPoint'), textOf(entry, 'platformId'), textOf(entry, 'aspectRatio')]).sort(),
    [
      ['Fits car cup holders', 'tmall', '1:1'],
      ['Keeps drinks hot/cold: 12 hours', 'tmall', '1:1'],
    ],
  )
  // Rows follow the list's order: the second is the third selling point.
  await dialog.locator('textarea').nth(1).fill('A mug in a car cup holder')
  await dialog.getByTestId('feature-points').filter({ hasText: '4' }).waitFor()
  await snap(page, 'en-13-selling-point')
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await dialog.waitFor({ state: 'detached' })
  const tasks = await until('both tasks at the cloud', async () => {
    const found = (await opened.cloud.control('GET', 'tasks')).filter((task) => task.productType === productType)
    return found.length === 2 && found
  })
  const inputs = tasks.map((task) => task.input).sort((a, b) => a.selling_points.localeCompare(b.selling_points))
  assert.deepEqual(
    inputs.map((input) => [input.selling_points, input.generation_prompt, input.custom_base_name, input.platform_id, input.model_key, input.aspect_ratio]),
    [
      ['Fits car cup holders', 'A mug in a car cup holder', 'Fits car cup holders', 'tmall', 'sp-pro', '1:1'],
      ['Keeps drinks hot/cold: 12 hours', 'selling point conversion from mug.png', 'Keeps drinks hot_cold_ 12 hours', 'tmall', 'sp-pro', '1:1'],
    ],
  )
})

test('the dialog in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  const item = { assetPath: picture, assetName: 'mug.png', mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 }
  await openProductWorkspace(page, opened.app, product.id, { zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item] })
  const dialog = await openFromCanvas({ generate: '生成图片', entry: '卖点图', title: '卖点转化图' })
  await dialog.getByLabel('Leak-proof lid').check()
  await dialog.getByRole('button', { name: '生成提示词', exact: true }).click()
  await page.getByText('卖点提示词已生成，可按需修改。').waitFor()
  await snap(page, 'zh-CN-13-selling-point')
  await dialog.getByRole('button', { name: '关闭' }).click()
  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
})
