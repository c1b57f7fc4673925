// The model display dialog opened from the canvas menu: the model it offers
// from the model library, the prompt the fake cloud writes, and the task it
// creates, in English and in Chinese.
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { demoCatalog, demoCatalogWith, startCloudFake } from './cloud_fake.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { closeAll, openPictureMenuEntry, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

const MODEL_DISPLAY = 'cloud.ecom_model_display_image'
const displayProduct = {
  ...demoCatalog().products[0],
  productType: MODEL_DISPLAY,
  name: 'Model display',
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_select', required: true },
      { key: 'reference_image', label: 'model', type: 'image_select', required: true },
      { key: 'model_key', label: 'model', type: 'select', required: false, default: 'pose-pro', options: [{ label: 'Pose Pro', value: 'pose-pro' }] },
      { key: 'image_ratio', label: 'ratio', type: 'select', required: false, default: '9:16', options: [{ label: '1:1', value: '1:1' }, { label: '9:16', value: '9:16' }] },
      { key: 'extra_prompt', label: 'prompt', type: 'textarea', required: false },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation: 'ecom_model_display', resultMode: 'images', isMultipart: true, mockOutput: { images: 1 } },
}

const catalog = demoCatalogWith(displayProduct, 3)

const opened = {}
let page
let product
let picture
let model

const png = (path, colour, size) => runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=${colour}:s=${size}`, '-frames:v', '1', '-y', path])
const displayTasks = async () => (await opened.app.call('list_tasks', undefined, {})).filter((task) => task.productType === MODEL_DISPLAY)

before(async () => {
  opened.cloud = await startCloudFake()
  await opened.cloud.control('PUT', 'releases', [])
  await opened.cloud.control('PUT', 'products/catalog', catalog)
  opened.folder = mkdtempSync(join(tmpdir(), 'velmora-model-display-'))
  // Cloud tasks finish with a picture the fake serves: the model ordered below.
  const anna = join(opened.folder, 'anna.png')
  await png(anna, 'pink', '90x120')
  const served = await fetch(`${new URL(opened.cloud.apiBaseUrl).origin}/__control/files/anna.png`, {
    method: 'PUT',
    headers: { 'Content-Type': 'image/png' },
    body: readFileSync(anna),
  })
  assert.equal(served.ok, true)
  await opened.cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['success'], output: { artifacts: [{ url: '{origin}/files/anna.png' }] } } })
  opened.app = await startServedApp(undefined, { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl })
  await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  opened.browser = await launchChromium()
  opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace') })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await png(base, 'white', '64x64')
  product = await opened.app.call('create_product_with_base_image', { name: 'Silk scarf', sellingPoints: 'Soft；Light', imagePath: base })
  picture = join(product.productDirPath, 'scarf.png')
  await png(picture, 'red', '200x200')
  const { accessToken } = await opened.cloud.control('POST', 'tokens', {})
  // The model product's required fields at their catalog defaults.
  const order = demoCatalog().products.find((entry) => entry.productType === 'cloud.model_generate')
  const defaults = Object.fromEntries(order.form.fields.filter((field) => field.default !== undefined).map((field) => [field.key, field.default]))
  await opened.app.call('create_model_library_item', { formInput: { ...defaults, model_name: 'Anna' }, accessToken })
  model = await until('the ordered model', async () => {
    await opened.app.call('sync_cloud_tasks')
    const [item] = await opened.app.call('list_model_library_items')
    return item?.status === 'success' && item
  })
})

after(async () => {
  await closeAll(opened)
})

// Opens the dialog from the picture's menu and picks the model.
async function openDialog(texts) {
  await openPictureMenuEntry(page, opened.app, product.id, picture, texts)
  const dialog = page.getByRole('dialog', { name: texts.title })
  await dialog.getByRole('button', { name: 'Anna' }).click()
  await dialog.locator('.library-picker-title', { hasText: 'Anna' }).waitFor()
  return dialog
}

test('the canvas menu opens the model display dialog, which writes a prompt and creates one task', async () => {
  const dialog = await openDialog({ menu: 'Generate images', entry: 'Model display image', title: 'Model display generation' })
  await dialog.getByRole('button', { name: 'Generate prompt' }).click()
  const prompt = dialog.getByRole('textbox', { name: '' }).and(dialog.locator('textarea'))
  await until('the written prompt', async () => (await prompt.inputValue()) !== '')
  const [request] = (await opened.cloud.control('GET', 'analysis')).filter((entry) => entry.path.endsWith('/ecom-model-display-prompt'))
  const texts = Object.fromEntries(request.parts.filter((part) => part.text !== undefined).map((part) => [part.name, part.text]))
  assert.equal(texts.productName, 'Silk scarf')
  assert.equal(texts.promptLanguage, 'English')
  assert.deepEqual(
    request.parts.filter((part) => part.fileName).map((part) => part.name),
    ['baseImage', 'referenceImage'],
  )
  await prompt.fill(`${await prompt.inputValue()} on a city street`)
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'en-13-model-display')
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  const [task] = await until('the model display task', async () => {
    const found = await displayTasks()
    return found.length > 0 && found
  })
  assert.equal(task.input.image, picture)
  assert.equal(task.input.reference_image, model.imagePath)
  assert.equal(task.input.model_key, 'pose-pro')
  assert.equal(task.input.image_ratio, '9:16')
  assert.match(task.input.extra_prompt, / on a city street$/)
  assert.equal(task.input.custom_base_name, 'scarf_model display')
  assert.equal(task.input.output_dir, product.productDirPath)
  assert.equal('extra_product_images' in task.input, false)
  await dialog.waitFor({ state: 'detached' })
})

test('the model display dialog in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  const dialog = await openDialog({ menu: '生成图片', entry: '模特展示图', title: '模特展示图生成' })
  await dialog.getByText('请勿上传公众人物，否则可能生成失败。').waitFor()
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'zh-CN-13-model-display')
  await dialog.getByRole('button', { name: '开始生成' }).click()
  await until('the second task', async () => (await displayTasks()).length === 2)
  const names = (await displayTasks()).map((task) => task.input.custom_base_name).sort()
  assert.deepEqual(names, ['scarf_model display', 'scarf_模特展示图'])
})
