// The detail image dialog opened from the canvas menu on the served app: the
// AI plan ticking screens step by step, the design and screen prompts from
// the cloud, a task group of one task per screen, one full-page task, and a
// points estimate above the balance.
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
import { closeAll, openProductWorkspace, openSignedInPage, singlePictureDocument, snap } from './served_session.mjs'
import { until } from './until.mjs'

const demoCatalog = JSON.parse(
  readFileSync(join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'cloud', 'demo_catalog.json'), 'utf8'),
)
const detailType = 'cloud.product_detail_image'
const demoDetail = demoCatalog.products.find((entry) => entry.productType === detailType)
const options = (values) => values.map((value) => ({ label: value, value }))

const detailProduct = {
  ...demoDetail,
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_path', required: true },
      { key: 'platform_id', label: 'platform', type: 'select', required: false, default: 'taobao', options: [{ label: '淘宝', value: 'taobao' }, { label: 'Amazon', value: 'amazon' }] },
      {
        key: 'model_key',
        label: 'model',
        type: 'select',
        required: false,
        default: 'detail-pro',
        options: [
          { label: 'Detail Pro', value: 'detail-pro' },
          { label: 'Seedream 5.0 Lite', value: 'doubao-seedream-5.0-lite' },
          { label: 'Detail Max', value: 'detail-max' },
        ],
      },
      { key: 'image_text_language', label: 'language', type: 'select', required: false, default: '简体中文', options: options(['简体中文', 'English']) },
      { key: 'image_ratio', label: 'ratio', type: 'select', required: false, default: '1:1', options: options(['1:1', '3:4', '9:16']) },
      { key: 'prompt', label: 'prompt', type: 'textarea', required: false },
      { key: 'custom_base_name', label: 'name', type: 'text', required: false },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: false },
    ],
  },
}

const catalog = {
  ...demoCatalog,
  products: demoCatalog.products.map((entry) => (entry.productType === detailType ? detailProduct : entry)),
  pointsRules: [
    ...demoCatalog.pointsRules.filter((rule) => rule.productType !== detailType),
    { productType: detailType, modelKey: '', pointsCost: 2, pointsCostParams: { image_ratio: { '3:4': 2 } } },
    { productType: detailType, modelKey: 'detail-max', pointsCost: 600 },
  ],
}

const screens = [
  { label: 'Hero', value: 'hero' },
  { label: 'Selling points', value: 'selling' },
  { label: 'Material', value: 'material' },
  { label: 'Size chart', value: 'size' },
]
const planPath = '/api/analysis/detail-image-screens-plan-multipart'
const promptsPath = '/api/analysis/product-set-prompts-multipart'
const plan = ['size', 'hero', 'material']
const design = 'Soft daylight on white marble, one teal accent'
const screenPrompts = ['Size chart with a ruler beside the mug', 'The mug in a hand, steam rising', 'Close-up of brushed steel']

const opened = {}
let page
let product
let picture

const canvas = () => page.getByTestId('workspace-canvas')
const dialogNamed = (name) => page.getByRole('dialog', { name })
const detailTasks = async () => (await opened.cloud.control('GET', 'tasks')).filter((task) => task.productType === detailType)

async function openDialog(menu = ['Generate images', 'Generate detail image'], title = 'Detail image generation') {
  const box = await canvas().boundingBox()
  await page.mouse.click(box.x + 200, box.y + 260)
  await page.mouse.click(box.x + 200, box.y + 260, { button: 'right' })
  await page.getByRole('menuitem', { name: menu[0] }).hover()
  await page.getByRole('menuitem', { name: menu[1] }).click()
  const dialog = dialogNamed(title)
  await dialog.locator('.feature-dialog-candidate').nth(screens.length - 1).waitFor()
  return dialog
}

before(async () => {
  opened.cloud = await startCloudFake()
  await opened.cloud.control('PUT', 'releases', [])
  await opened.cloud.control('PUT', 'products/catalog', catalog)
  await opened.cloud.control('PUT', 'products/options/detail_image_types', { optionKey: 'detail_image_types', name: '', options: screens })
  // Tasks stay running, so their placeholders stay on the canvas.
  await opened.cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running'] } })
  opened.app = await startServedApp(undefined, { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl })
  await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  opened.browser = await launchChromium()
  opened.folder = mkdtempSync(join(tmpdir(), 'velmora-detail-dialog-'))
  opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace') })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', { name: 'Travel mug', sellingPoints: 'Keeps hot；Leak-proof', imagePath: base })
  picture = join(product.productDirPath, 'mug.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=200x200', '-frames:v', '1', '-y', picture])
  await openProductWorkspace(page, opened.app, product.id, singlePictureDocument(picture))
})

after(async () => {
  await closeAll(opened)
})

test('the AI plan ticks the screens one by one in its order', async () => {
  await opened.cloud.control('POST', 'script', { method: 'POST', path: planPath, json: { values: plan } })
  const dialog = await openDialog()
  // Every change of the order line and of the ticked count, as the page saw it.
  await page.evaluate(() => {
    const seen = []
    const record = () => {
      const line = document.querySelector('[data-testid="detail-order"]')?.textContent ?? ''
      const ticked = document.querySelectorAll('.feature-dialog-candidate input:checked').length
      const last = seen[seen.length - 1]
      if (!last || last.line !== line || last.ticked !== ticked) seen.push({ line, ticked })
    }
    record()
    new MutationObserver(record).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true })
    window.__detailSeen = seen
  })
  await dialog.getByRole('button', { name: 'AI plan' }).click()
  await page.getByText('Selected 3 detail screen(s) from AI plan.').waitFor()
  const seen = await page.evaluate(() => window.__detailSeen)
  const labels = plan.map((value) => screens.find((screen) => screen.value === value).label)
  const steps = labels.map((_, index) => `Selected screens (order): ${labels.slice(0, index + 1).join(' → ')}`)
  assert.deepEqual(
    seen.map((entry) => entry.line).filter((line) => line.startsWith('Selected screens')),
    steps,
  )
  assert.deepEqual([...new Set(seen.map((entry) => entry.ticked))], [0, 1, 2, 3])
})

test('a structured answer fills the design and every screen prompt', async () => {
  await opened.cloud.control('POST', 'script', {
    method: 'POST',
    path: promptsPath,
    json: { mainPrompts: {}, detailPrompt: '', detailUnifiedDesign: design, detailScreenPrompts: screenPrompts },
  })
  const dialog = dialogNamed('Detail image generation')
  await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
  await page.getByText('Unified design and screen prompts generated. Set ratios on the right.').waitFor()
  assert.equal(await dialog.locator('.detail-dialog-design textarea').inputValue(), design)
  const boxes = dialog.locator('.detail-dialog-screen textarea')
  assert.deepEqual(await boxes.evaluateAll((nodes) => nodes.map((node) => node.value)), screenPrompts)
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'en-13-detail')
})

test('multi-screen creates a group with one running placeholder per screen', async () => {
  const dialog = dialogNamed('Detail image generation')
  // Two screens at 3:4 (4 each) and one at 1:1 (2).
  await dialog.locator('.detail-dialog-screen').nth(2).locator('select').selectOption('1:1')
  assert.equal(await dialog.getByTestId('detail-points-multi').textContent(), '10')
  await dialog.getByRole('button', { name: 'Multi-screen' }).click()
  await page.getByText('Created detail task group (3 subtasks).').waitFor()
  await dialog.waitFor({ state: 'detached' })
  await until('three placeholders', async () => (await page.locator('.workspace-generating-frame').count()) === 3)
  const tasks = await until('three detail tasks at the cloud', async () => {
    const found = await detailTasks()
    return found.length === 3 && found
  })
  const labels = ['Size chart', 'Hero', 'Material']
  const inputs = labels.map((label) => tasks.find((task) => task.input.custom_base_name === `Detail image_${labels.indexOf(label) + 1}_${label}`)?.input)
  inputs.forEach((input, index) => {
    assert.ok(input, `the task of ${labels[index]}`)
    const lines = input.prompt.split('\n')
    assert.equal(lines[0], '根据以下要求生成符合淘宝（电商平台）使用的电商详情页单屏画面（本次仅输出一张图，勿输出多图拼接）。')
    assert.equal(lines[1], design)
    assert.equal(lines[2], `【本屏内容】第${index + 1}屏（${labels[index]}）：${screenPrompts[index]}`)
    assert.equal(input.detail_screen_count, 1)
    assert.equal(input.detail_multi_screen, true)
    assert.equal(input.model_key, 'detail-pro')
  })
  assert.deepEqual(inputs.map((input) => input.image_ratio), ['3:4', '3:4', '1:1'])
})

// Ticks `labels` and fills the prompts from the fake's own answer, which
// names each screen type it was sent, in the order sent.
async function tickAndPrompt(dialog, labels) {
  for (const label of labels) await dialog.locator('.feature-dialog-candidate', { hasText: label }).locator('input').check()
  await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
  const ordered = screens.filter((screen) => labels.includes(screen.label))
  const expected = ordered.map((screen, index) => `screen ${index + 1} (${screen.value}) of ${product.name}`)
  await until('the screen prompts', async () => {
    const values = await dialog.locator('.detail-dialog-screen textarea').evaluateAll((nodes) => nodes.map((node) => node.value))
    return JSON.stringify(values) === JSON.stringify(expected)
  })
}

test('single output with a Seedream model makes one stitched task of three screens', async () => {
  const before = (await detailTasks()).length
  const dialog = await openDialog()
  assert.equal(await dialog.locator('.detail-dialog-design textarea').inputValue(), '')
  await tickAndPrompt(dialog, ['Hero', 'Material', 'Size chart'])
  await dialog.locator('.detail-dialog-toolbar select').nth(1).selectOption('doubao-seedream-5.0-lite')
  await dialog.getByRole('button', { name: 'Single output' }).click()
  await page.getByText('Detail image task created.').waitFor()
  const [task] = await until('one more detail task', async () => {
    const found = await detailTasks()
    return found.length === before + 1 && found.slice(before)
  })
  assert.equal(task.input.detail_screen_count, 3)
  assert.equal(task.input.detail_vertical_stitch, true)
  assert.equal(task.input.detail_multi_screen, undefined)
  assert.equal(task.input.image_ratio, '1:1')
  assert.equal(task.input.custom_base_name, 'Detail full page_3 screens')
  assert.match(task.input.prompt, /^根据以下要求分屏生成符合淘宝（电商平台）使用的电商详情页长图。\n/)
})

test('an estimate above the balance creates nothing', async () => {
  const before = (await detailTasks()).length
  const dialog = await openDialog()
  await tickAndPrompt(dialog, ['Hero', 'Selling points'])
  await dialog.locator('.detail-dialog-toolbar select').nth(1).selectOption('detail-max')
  await dialog.getByRole('button', { name: 'Multi-screen' }).click()
  // The balance read after the earlier creations, which the fake debited.
  const notice = page.getByText(/^Insufficient credits: need 1200, balance \d+\.$/)
  await notice.waitFor()
  await dialog.getByRole('button', { name: 'Single output' }).click()
  await until('a notice for each attempt', async () => (await notice.count()) === 2)
  assert.equal((await detailTasks()).length, before)
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
})

test('the dialog in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  await openProductWorkspace(page, opened.app, product.id, singlePictureDocument(picture))
  await opened.cloud.control('POST', 'script', { method: 'POST', path: planPath, json: { values: plan } })
  await opened.cloud.control('POST', 'script', {
    method: 'POST',
    path: promptsPath,
    json: { mainPrompts: {}, detailPrompt: '', detailUnifiedDesign: '柔和日光，白色大理石台面，一处青色点缀', detailScreenPrompts: ['杯子旁放尺子展示尺寸', '手握杯子，热气升腾', '拉丝不锈钢特写'] },
  })
  const dialog = await openDialog(['生成图片', '生成详情图'], '详情图生成')
  await dialog.getByRole('button', { name: 'AI 规划' }).click()
  await page.getByText('已根据 AI 规划选择 3 个详情分屏。').waitFor()
  await dialog.getByRole('button', { name: '生成提示词', exact: true }).click()
  await page.getByText('已生成统一设计与分屏提示词，请在右侧设置比例。').waitFor()
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'zh-CN-13-detail')
  await dialog.getByRole('button', { name: '分屏生成' }).click()
  await page.getByText('已创建详情图任务组（3 个子任务）。').waitFor()
  // The children reach the cloud one by one, as the scheduler starts them.
  const names = await until('the three screens at the cloud', async () => {
    const found = (await detailTasks()).map((task) => task.input.custom_base_name)
    return found.filter((name) => name.startsWith('详情图_')).length === 3 && found
  })
  assert.ok(names.includes('详情图_2_Hero'), names.join(', '))
  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
})
