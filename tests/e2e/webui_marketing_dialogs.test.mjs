// The marketing content and ad dialogs over the served backend and the fake
// cloud, hosted on their own page until the workspace toolbar opens them:
// the asset types of the cloud's lists, the prompts written per type and the
// task group created from them.
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium, newPage } from './browser.mjs'
import { demoCatalog, demoCatalogWith, startCloudFake } from './cloud_fake.mjs'
import { startHarness } from './harness/vite_harness.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { snap } from './served_session.mjs'
import { until } from './until.mjs'

const productType = 'cloud.marketing_ad_image_generate'
const promptsPath = '/api/analysis/product-set-prompts-multipart'

const marketingProduct = {
  ...demoCatalog().products[0],
  productType,
  name: 'Marketing images',
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_select', required: true },
      { key: 'model_key', label: 'model', type: 'select', required: false, default: 'ad-pro', options: [{ label: 'Ad Pro', value: 'ad-pro' }] },
      { key: 'generation_language', label: 'language', type: 'select', required: false, default: 'English', options: [{ label: 'English', value: 'English' }, { label: '简体中文', value: '简体中文' }] },
      { key: 'generation_prompt', label: 'prompt', type: 'textarea', required: true },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation: 'marketing_ad', resultMode: 'images', isMultipart: true, mockOutput: { images: 1 } },
}

const catalog = demoCatalogWith(marketingProduct, 3)

const contentTypes = [
  { label: '种草图文', value: 'seeding' },
  { label: 'Lifestyle shot', value: 'lifestyle' },
  { label: 'Unboxing', value: 'unboxing' },
]
const adTypes = [
  { label: 'Feed banner', value: 'feed_banner' },
  { label: 'Search ad', value: 'search_ad' },
]

let cloud
let accessToken
let app
let harness
let browser
let folder
let product

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
  await cloud.control('PUT', 'products/catalog', catalog)
  await cloud.control('PUT', 'products/options/marketing_content_types', { optionKey: 'marketing_content_types', name: '', options: contentTypes })
  await cloud.control('PUT', 'products/options/ad_content_types', { optionKey: 'ad_content_types', name: 'Ad formats', options: adTypes })
  ;({ accessToken } = await cloud.control('POST', 'tokens', {}))
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  folder = mkdtempSync(join(tmpdir(), 'velmora-marketing-'))
  const workspace = join(folder, 'workspace')
  mkdirSync(workspace)
  await app.call('set_workspace_directory', undefined, { path: workspace })
  await app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(folder, 'mug.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=teal:s=64x64', '-frames:v', '1', base])
  product = await app.call('create_product_with_base_image', { name: 'Travel mug', sellingPoints: 'Keeps warm；Leak-proof', imagePath: base })
  harness = await startHarness(app, { env: { VITE_API_BASE_URL: cloud.apiBaseUrl } })
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await harness?.stop()
  assert.equal(await app?.stop(), 0)
  await cloud?.stop()
  if (folder) rmSync(folder, { recursive: true, force: true })
})

async function openDialog(dialog, locale = 'en') {
  const page = await newPage(browser, { viewport: { width: 1440, height: 900 } })
  await page.addInitScript((code) => localStorage.setItem('velmora-app-locale', code), locale)
  const query = new URLSearchParams({ dialog, productId: product.id, token: accessToken, balance: '100' })
  await page.goto(`${harness.url('feature_dialog.html')}?${query}`)
  return page
}

const promptRequests = async () => (await cloud.control('GET', 'analysis')).filter((entry) => entry.path === promptsPath)
const textOf = (entry, name) => entry.parts.find((part) => part.name === name)?.text
const tasksOfType = async () => (await cloud.control('GET', 'tasks')).filter((task) => task.productType === productType)

test('the content dialog writes a prompt per type and creates one task per type without the platform', async () => {
  const page = await openDialog('marketing-content')
  const dialog = page.getByRole('dialog', { name: 'Content platform assets' })
  await dialog.getByText('Asset type selection').waitFor()
  await dialog.getByLabel('Platform').selectOption('instagram')
  await dialog.getByLabel('Unboxing').check()
  // This type is answered only under another type's key.
  await cloud.control('POST', 'script', { method: 'POST', path: promptsPath, json: { mainPrompts: { seeding: 'Unboxing on a desk' } } })
  await dialog.getByRole('button', { name: 'Generate prompt for Unboxing' }).click()
  await until('the unboxing prompt', async () => (await dialog.locator('textarea').inputValue()) === 'Unboxing on a desk')
  await dialog.getByLabel('种草图文').check()
  await dialog.getByRole('button', { name: 'Generate prompt for 种草图文' }).click()
  await until('the seeding prompt', async () => (await dialog.locator('textarea').first().inputValue()) === 'seeding image of Travel mug')
  // The scripted answer is not logged; the route's own answer is.
  const sent = await promptRequests()
  assert.deepEqual(
    sent.map((entry) => [textOf(entry, 'mainImageTypes'), textOf(entry, 'platform'), textOf(entry, 'marketingContentTypeRules')]),
    [['["seeding"]', 'instagram', 'true']],
  )
  await dialog.getByLabel('Output ratio').selectOption('4:5')
  await dialog.getByTestId('feature-points').filter({ hasText: '6' }).waitFor()
  await snap(page, 'en-13-marketing-content')
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  const created = JSON.parse(await page.getByTestId('created').filter({ hasText: 'rootTaskId' }).textContent())
  assert.deepEqual(
    created.children.map((child) => child.typeLabel),
    ['种草图文', 'Unboxing'],
  )
  const tasks = await until('both tasks in the cloud', async () => {
    const found = await tasksOfType()
    return found.length === 2 && found
  })
  const inputs = tasks.map((task) => task.input)
  assert.deepEqual(
    inputs.map((input) => [input.generation_prompt, input.aspect_ratio, input.model_key, input.generation_language]).sort(),
    [
      ['Unboxing on a desk', '4:5', 'ad-pro', 'English'],
      ['seeding image of Travel mug', '4:5', 'ad-pro', 'English'],
    ],
  )
  for (const input of inputs) assert.ok(!Object.keys(input).some((key) => key.includes('platform')), JSON.stringify(input))
  await page.close()
})

test('the ad dialog offers the cloud ad types and shows in Chinese', async () => {
  const page = await openDialog('marketing-ad', 'zh-CN')
  const dialog = page.getByRole('dialog', { name: '广告平台素材' })
  await dialog.getByText('Ad formats').waitFor()
  assert.equal(await dialog.getByLabel('投放平台').inputValue(), 'xiaohongshu_feed_ad')
  assert.equal(await dialog.getByLabel('生成比例').inputValue(), '3:4')
  await dialog.getByLabel('Feed banner').check()
  await dialog.getByLabel('Search ad').check()
  await dialog.getByRole('button', { name: '生成提示词', exact: true }).click()
  await until('both ad prompts', async () => (await dialog.locator('textarea').nth(1).inputValue()) === 'search_ad image of Travel mug')
  const last = (await promptRequests()).slice(-2)
  assert.deepEqual(last.map((entry) => textOf(entry, 'marketingAdPlatformTypeRules')), ['true', 'true'])
  await snap(page, 'zh-CN-13-marketing-ad')
  await page.close()
})

test('the content dialog in Chinese and the ad dialog in English', async () => {
  const content = await openDialog('marketing-content', 'zh-CN')
  const contentDialog = content.getByRole('dialog', { name: '内容平台素材' })
  await contentDialog.getByLabel('Lifestyle shot').check()
  await contentDialog.getByText('请在左侧选择素材类型。').waitFor({ state: 'detached' })
  await snap(content, 'zh-CN-13-marketing-content')
  await content.close()
  const ad = await openDialog('marketing-ad')
  const adDialog = ad.getByRole('dialog', { name: 'Ad platform assets' })
  await adDialog.getByLabel('Feed banner').check()
  await adDialog.getByLabel('Ad platform').selectOption('google_ads')
  await snap(ad, 'en-13-marketing-ad')
  await ad.close()
})
