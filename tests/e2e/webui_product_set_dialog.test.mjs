// The product set and Amazon A+ dialogs opened from the canvas menu: prompts
// generated per type with one failing, the task group and its placeholders,
// the A+ prompt over the chosen modules and its one task, in English and Chinese.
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

const select = (key, values, fallback) => ({
  key,
  label: key,
  type: 'select',
  required: true,
  default: fallback,
  options: values.map((value) => ({ label: value, value })),
})

const setType = 'cloud.product_set_image'
const aPlusType = 'cloud.amazon_a_plus_image'
const imageProduct = (productType, name, fields) => ({
  ...demoCatalog.products[0],
  productType,
  name,
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_path', required: true },
      ...fields,
      { key: 'prompt', label: 'prompt', type: 'textarea', required: false },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation: productType, resultMode: 'images', isMultipart: true, mockOutput: { images: 1 } },
})
const setProduct = imageProduct(setType, 'Product set', [
  select('platform_id', ['amazon', 'taobao'], 'amazon'),
  select('model_key', ['set-pro'], 'set-pro'),
  select('image_text_language', ['English', '简体中文'], 'English'),
])
const aPlusProduct = imageProduct(aPlusType, 'Amazon A+', [
  select('model_key', ['aplus-pro'], 'aplus-pro'),
  select('image_text_language', ['English'], 'English'),
  select('aspect_ratio', ['16:9', '1:1'], '16:9'),
])
const ours = new Set([setType, aPlusType])
const catalog = {
  ...demoCatalog,
  products: [...demoCatalog.products.filter((entry) => !ours.has(entry.productType)), setProduct, aPlusProduct],
  pointsRules: [
    ...demoCatalog.pointsRules.filter((rule) => !ours.has(rule.productType)),
    { productType: setType, modelKey: '', pointsCost: 3 },
    { productType: aPlusType, modelKey: '', pointsCost: 5 },
  ],
}

const mainTypes = [
  { label: 'White background', value: 'white_bg', category: 'Basics' },
  { label: 'Lifestyle scene', value: 'lifestyle', category: 'Basics' },
  { label: 'Detail close-up', value: 'close_up', category: 'Details' },
]
const modules = [
  { label: 'Brand story', value: 'brand_story' },
  { label: 'Comparison chart', value: 'comparison' },
]
const promptPath = '/api/analysis/product-set-prompts-multipart'

const opened = {}
let page
let product
let picture
let workspaceDocument

const canvas = () => page.getByTestId('workspace-canvas')

before(async () => {
  opened.cloud = await startCloudFake()
  await opened.cloud.control('PUT', 'releases', [])
  await opened.cloud.control('PUT', 'products/catalog', catalog)
  await opened.cloud.control('PUT', 'products/options/main_image_types', { optionKey: 'main_image_types', name: 'Main image kinds', options: mainTypes })
  // Tasks stay running, so that their placeholders stay on the canvas.
  await opened.cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running'] } })
  await opened.cloud.control('PUT', 'products/options/amazon_a_plus_modules', { optionKey: 'amazon_a_plus_modules', name: 'A+ modules', options: modules })
  opened.app = await startServedApp(undefined, { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl })
  await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  opened.browser = await launchChromium()
  opened.folder = mkdtempSync(join(tmpdir(), 'velmora-set-dialog-'))
  opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace') })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', { name: 'Desk lamp', sellingPoints: 'Warm light；Foldable', imagePath: base })
  picture = join(product.productDirPath, 'lamp.front.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=orange:s=200x200', '-frames:v', '1', '-y', picture])
  workspaceDocument = {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: [{ assetPath: picture, assetName: 'lamp.front.png', mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 }],
  }
  await openProductWorkspace(page, opened.app, product.id, workspaceDocument)
})

after(async () => {
  await closeAll(opened)
})

// Opens a dialog from the picture's menu: "Generate images", then `entry`.
async function openFromPicture(images, entry, title) {
  const box = await canvas().boundingBox()
  await page.mouse.click(box.x + 200, box.y + 260)
  await page.mouse.click(box.x + 200, box.y + 260, { button: 'right' })
  await page.getByRole('menuitem', { name: images }).hover()
  await page.getByRole('menuitem', { name: entry }).click()
  const dialog = page.getByRole('dialog', { name: title })
  await dialog.waitFor()
  return dialog
}

const setInput = {
  image: '',
  platform_id: 'amazon',
  model_key: 'set-pro',
  image_text_language: 'English',
  image_ratio: '1:1',
  image_kind: 'main',
  prompt: '',
  custom_base_name: '',
  output_dir: '',
}
const pick = (input, keys) => Object.fromEntries(keys.filter((key) => key in input).map((key) => [key, input[key]]))
const tasksOf = async (type) => (await opened.app.call('list_tasks', undefined, {})).filter((task) => task.productType === type)
const cloudTasksOf = async (type) => (await opened.cloud.control('GET', 'tasks')).filter((task) => task.productType === type)
const noticesGone = () => until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)

async function tick(dialog, labels) {
  for (const label of labels) await dialog.getByRole('checkbox', { name: label }).check()
}

test('three set prompts with one failing, then a group of three tasks with their placeholders', async () => {
  const dialog = await openFromPicture('Generate images', 'Generate main image', 'Main image generation')
  await dialog.getByText('Main image kinds').waitFor()
  await tick(dialog, mainTypes.map((type) => type.label))
  await opened.cloud.control('POST', 'script', { method: 'POST', path: promptPath, status: 503, json: { message: 'busy' } })
  await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
  const warning = page.locator('[data-sonner-toast]', { hasText: 'Failed types:' })
  await warning.waitFor()
  const text = await warning.textContent()
  const named = mainTypes.filter((type) => text.includes(`Failed types: ${type.label}`))
  assert.equal(named.length, 1, text)
  const [failedType] = named
  const box = (type) => dialog.getByRole('textbox', { name: type.label, exact: true })
  for (const type of mainTypes) {
    if (type === failedType) assert.equal(await box(type).inputValue(), '')
    else await until(`the prompt of ${type.label}`, async () => (await box(type).inputValue()).includes(type.value))
  }
  await box(failedType).fill('Hand-written prompt')
  await noticesGone()
  await snap(page, 'en-13-product-set')
  const prompts = Object.fromEntries(await Promise.all(mainTypes.map(async (type) => [type.label, await box(type).inputValue()])))
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await dialog.waitFor({ state: 'detached' })

  const placeholders = await until('three placeholders stored', async () => {
    const stored = JSON.parse((await opened.app.call('get_product_workspace_snapshot', { productId: product.id })) ?? '{}')
    const found = (stored.items ?? []).filter((item) => String(item.assetPath).startsWith('generating://'))
    return found.length === 3 && found
  })
  const children = await Promise.all(
    placeholders.map((item) => opened.app.call('get_task', { taskId: item.assetPath.slice('generating://'.length) })),
  )
  assert.deepEqual(placeholders.map((item) => item.generating.typeLabel).sort(), mainTypes.map((type) => type.label).sort())
  children.forEach((task, index) => {
    const label = placeholders[index].generating.typeLabel
    assert.equal(task.productType, setType)
    assert.deepEqual(pick(task.input, Object.keys(setInput)), {
      ...setInput,
      image: picture,
      prompt: prompts[label],
      custom_base_name: label,
      output_dir: product.productDirPath,
    })
  })
  const atCloud = await until('the set inputs at the cloud', async () => {
    const found = await cloudTasksOf(setType)
    return found.length === 3 && found
  })
  assert.deepEqual(atCloud.map((task) => task.input.prompt).sort(), Object.values(prompts).sort())
})

test('an A+ prompt over the chosen modules and its one task', async () => {
  const dialog = await openFromPicture('Generate images', 'Generate Amazon A+', 'Amazon A+ generation')
  await tick(dialog, ['Comparison chart', 'Brand story'])
  await dialog.getByText('Selected modules (one prompt): Brand story → Comparison chart').waitFor()
  await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
  const prompt = dialog.getByRole('textbox')
  await until('the A+ prompt', async () => (await prompt.inputValue()) !== '')
  const [request] = (await opened.cloud.control('GET', 'analysis')).filter(
    (entry) => entry.path === promptPath && entry.parts.some((part) => part.name === 'amazonAPlusModuleRules'),
  )
  const field = (name) => request.parts.find((part) => part.name === name)?.text
  assert.equal(field('detailImageTypes'), JSON.stringify(['brand_story', 'comparison']))
  assert.equal(field('amazonAPlusModuleRules'), 'true')
  assert.equal(field('platform'), 'amazon')
  await noticesGone()
  await snap(page, 'en-13-a-plus')
  const text = await prompt.inputValue()
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await dialog.waitFor({ state: 'detached' })
  const [task] = await until('the A+ task', async () => {
    const found = await tasksOf(aPlusType)
    return found.length === 1 && found
  })
  const aPlusInput = {
    image: picture,
    image_text_language: 'English',
    aspect_ratio: '1:1',
    image_kind: 'detail',
    model_key: 'aplus-pro',
    prompt: text.trim(),
    custom_base_name: 'lamp.front_Amazon A+',
    output_dir: product.productDirPath,
  }
  assert.deepEqual(pick(task.input, Object.keys(aPlusInput)), aPlusInput)
  await until('the A+ input at the cloud', async () => (await cloudTasksOf(aPlusType)).some((entry) => entry.input.prompt === text.trim()))
})

test('both dialogs in Chinese, the A+ file named in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  await openProductWorkspace(page, opened.app, product.id, workspaceDocument)

  const set = await openFromPicture('生成图片', '生成主图', '主图生成')
  await tick(set, [mainTypes[0].label, mainTypes[2].label])
  await set.getByRole('button', { name: '生成提示词', exact: true }).click()
  await until('both prompts', async () => {
    const values = await set.getByRole('textbox').evaluateAll((boxes) => boxes.map((entry) => entry.value))
    return values.length === 2 && values.every(Boolean)
  })
  await noticesGone()
  await snap(page, 'zh-CN-13-product-set')
  await page.keyboard.press('Escape')
  await set.waitFor({ state: 'detached' })

  const aPlus = await openFromPicture('生成图片', '生成亚马逊 A+', '亚马逊 A+ 生成')
  await tick(aPlus, [modules[0].label])
  await aPlus.getByRole('button', { name: '生成提示词', exact: true }).click()
  await until('the A+ prompt', async () => (await aPlus.getByRole('textbox').inputValue()) !== '')
  await noticesGone()
  await snap(page, 'zh-CN-13-a-plus')
  await aPlus.getByRole('button', { name: '开始生成' }).click()
  await aPlus.waitFor({ state: 'detached' })
  const names = await until('the Chinese A+ task', async () => {
    const found = await tasksOf(aPlusType)
    return found.length === 2 && found.map((task) => task.input.custom_base_name)
  })
  assert.deepEqual(names.sort(), ['lamp.front_Amazon A+', 'lamp.front_亚马逊A+图'].sort())

  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
})
