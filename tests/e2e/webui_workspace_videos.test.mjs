// The workspace's video dialogs on the served app: the catalog reloaded when
// a dialog opens without its definition, the spoken commerce task, the main
// image video's shots in the order ticked and its numbered Chinese file name,
// and the subject replacement of a video chosen in the page.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { statSync } from 'node:fs'
import { basename, extname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { demoCatalogWith } from './cloud_fake.mjs'
import { chooseInPage, closeAll, openCloudUser, openPictureMenuEntry, openProductWorkspace, singlePictureDocument, snap } from './served_session.mjs'
import { until } from './until.mjs'

const mainVideoType = 'cloud.product_image_video'
const spokenType = 'cloud.spoken_commerce_video'
const subjectReplaceType = 'cloud.video_product_replace'
const options = (values) => values.map((value) => ({ label: value, value }))

const subjectReplaceProduct = {
  productType: subjectReplaceType,
  version: '1.0.0',
  name: 'Video subject replace',
  productCategory: 'Video',
  productCategoryId: 'c_video',
  productDomain: 'ecommerce',
  executionMode: 'cloud',
  form: {
    fields: [
      { key: 'reference_image', label: 'product', type: 'image_path', required: true },
      { key: 'replaced_product', label: 'replaced', type: 'text', required: true, placeholder: 'The thing held in the video' },
      { key: 'model_key', label: 'model', type: 'select', required: true, default: 'replace-pro', options: [{ label: 'Replace Pro', value: 'replace-pro' }] },
      { key: 'generation_language', label: 'language', type: 'select', required: true, default: 'English', options: options(['简体中文', 'English']) },
      { key: 'resolution', label: 'resolution', type: 'select', required: true, default: '720p', options: options(['480p', '720p']) },
      { key: 'ratio', label: 'ratio', type: 'select', required: true, default: '9:16', options: options(['9:16', '16:9']) },
      { key: 'duration', label: 'duration', type: 'number', required: true, min: 3, max: 12, step: 1, default: 6 },
      { key: 'supplement_prompt', label: 'prompt', type: 'textarea', required: false },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation: 'video_product_replace', resultMode: 'video', isMultipart: true },
  sortOrder: 15,
}

const fullCatalog = demoCatalogWith(subjectReplaceProduct, 20)
const catalogWithoutSpoken = { ...fullCatalog, products: fullCatalog.products.filter((entry) => entry.productType !== spokenType) }

// The shot lists the cloud offers, in its order; A comes before B.
const shotsEn = [
  { label: 'Opening hook', value: 'hook' },
  { label: 'Product close-up', value: 'closeup' },
  { label: 'In use', value: 'usage' },
  { label: 'Call to action', value: 'cta' },
]
const shotsZh = [
  { label: '开场吸睛', value: 'hook' },
  { label: '产品特写', value: 'closeup' },
  { label: '使用场景', value: 'usage' },
  { label: '行动号召', value: 'cta' },
]
const shotList = (shots) => ({ optionKey: 'main_video_types', name: '', options: shots })

const opened = {}
let page
let product
let shoe
let clip
// The catalog commands the page called, in order.
const catalogCalls = []

const localTasks = async (type) => (await opened.app.call('list_tasks', undefined, {})).filter((task) => task.productType === type)
const cloudTasks = async (type) => (await opened.cloud.control('GET', 'tasks')).filter((task) => task.productType === type)
const noticesGone = () => until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
const isListProducts = (response) => new URL(response.url()).pathname === '/ipc/list_products'

async function openFromToolbar(entry, menu = '+ Videos') {
  await page.getByRole('button', { name: menu, exact: true }).hover()
  await page.getByRole('menuitem', { name: entry, exact: true }).click()
}

// Run apart from the event loop, so that idle connections to the app close as they should.
function ffmpeg(...args) {
  return promisify(execFile)('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', ...args])
}

before(async () => {
  Object.assign(opened, await openCloudUser({ prefix: 'velmora-workspace-videos-' }))
  await opened.cloud.control('PUT', 'products/catalog', catalogWithoutSpoken)
  await opened.cloud.control('PUT', 'products/options/main_video_types', shotList(shotsEn))
  // Tasks stay running, so no result is fetched.
  await opened.cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running'] } })
  page = opened.session.page
  page.on('request', (request) => {
    const command = /^\/ipc\/(list_products|sync_products_from_cloud)$/.exec(new URL(request.url()).pathname)?.[1]
    if (command) catalogCalls.push(command)
  })
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await ffmpeg('-i', 'color=c=white:s=64x64', '-frames:v', '1', base)
  product = await opened.app.call('create_product_with_base_image', { name: 'Shoe', sellingPoints: 'Light；Breathable', imagePath: base })
  shoe = join(product.productDirPath, 'shoe.png')
  await ffmpeg('-i', 'color=c=orange:s=200x200', '-frames:v', '1', shoe)
  await ffmpeg('-i', 'color=c=gray:s=64x64:d=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', join(product.productDirPath, 'shoe_主图视频.mp4'))
  clip = join(opened.folder, 'clip.mp4')
  await ffmpeg('-i', 'testsrc=duration=3:size=480x640:rate=25', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', clip)
  await openProductWorkspace(page, opened.app, product.id, singlePictureDocument(shoe))
})

after(async () => {
  await closeAll(opened)
})

test('opening a dialog without its definition reloads the catalog, which brings it while the dialog is open', async () => {
  const dialog = page.getByRole('dialog', { name: 'Spoken commerce video generation' })
  const model = dialog.getByRole('combobox', { name: /^Video model/ })
  const start = dialog.getByRole('button', { name: 'Start generation' })
  // The backend's catalog lacks the definition too: the dialog stays unusable.
  let reloaded = page.waitForResponse(isListProducts)
  await openFromToolbar('Spoken commerce video')
  await dialog.waitFor()
  await reloaded
  assert.equal(await model.isDisabled(), true)
  assert.equal(await start.isDisabled(), true)
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })

  // The cloud now offers the product and the backend's copy is refreshed.
  await opened.cloud.control('PUT', 'products/catalog', fullCatalog)
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const callsBefore = catalogCalls.length
  reloaded = page.waitForResponse(isListProducts)
  await openFromToolbar('Spoken commerce video')
  await dialog.waitFor()
  await reloaded
  await until('the model of the definition', async () => (await model.inputValue()) === 'vidu-q2-pro-fast')
  await dialog.getByRole('button', { name: 'Start generation', disabled: false }).waitFor()
  // The page reads the backend's copy; the cloud is asked only when that read fails.
  assert.deepEqual(catalogCalls.slice(callsBefore), ['list_products'])
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
})

test('spoken commerce creates one task with the host, the generated extra prompt and the default duration', async () => {
  const callsBefore = catalogCalls.length
  await openFromToolbar('Spoken commerce video')
  const dialog = page.getByRole('dialog', { name: 'Spoken commerce video generation' })
  await dialog.getByRole('combobox', { name: /^Host gender/ }).selectOption('male')
  await dialog.getByRole('button', { name: 'Generate spoken commerce video prompt' }).click()
  await page.getByText('Spoken commerce video prompt generated.').waitFor()
  const extraPrompt = await dialog.locator('textarea').inputValue()
  assert.match(extraPrompt, /^spoken commerce video from /)
  await noticesGone()
  await snap(page, 'en-14-spoken-video')
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await page.getByText('Spoken commerce video task created.').waitFor()
  await dialog.waitFor({ state: 'detached' })
  const [task] = await until('the spoken commerce task', async () => {
    const found = await localTasks(spokenType)
    return found.length === 1 && found
  })
  const { input } = task
  assert.deepEqual(
    [input.image, input.model_key, input.model_gender, input.model_skin_tone, input.model_age_stage, input.model_race],
    [product.baseImagePath, 'vidu-q2-pro-fast', 'male', 'natural', 'young_adult', 'east_asian'],
  )
  assert.deepEqual(
    [input.generation_language, input.resolution, input.ratio, input.duration, input.output_dir, input.custom_base_name],
    ['简体中文', '720p', '9:16', 10, product.productDirPath, 'Spoken commerce video'],
  )
  assert.equal(input.extra_prompt, extraPrompt.trim())
  assert.deepEqual([input.product_name, input.selling_points], ['Shoe', 'Light；Breathable'])
  await until('the task at the cloud', async () => (await cloudTasks(spokenType)).length === 1)
  // The definition was there, so this opening read no catalog.
  assert.deepEqual(catalogCalls.slice(callsBefore), [])
})

test('main image video sends the shots in the order ticked, to the script and to the task', async () => {
  await openFromToolbar('Main image video')
  const dialog = page.getByRole('dialog', { name: 'Main product video generation' })
  const candidates = dialog.locator('.feature-dialog-candidate')
  await candidates.nth(shotsEn.length - 1).waitFor()
  // B, then A, against the list's order.
  await candidates.filter({ hasText: 'Product close-up' }).locator('input').check()
  await candidates.filter({ hasText: 'Opening hook' }).locator('input').check()
  assert.equal(await dialog.getByTestId('shot-order').textContent(), 'Selected shots (order): Product close-up → Opening hook')
  await dialog.getByRole('button', { name: 'Generate prompt' }).click()
  await page.getByText('Video script prompt generated.').waitFor()
  assert.match(await dialog.locator('textarea').inputValue(), /^main video script from /)
  const [scriptRequest] = (await opened.cloud.control('GET', 'analysis')).filter((entry) => entry.path.endsWith('/main-product-video-script'))
  const modulesPart = scriptRequest.parts.find((part) => part.name === 'compositionModules')
  assert.deepEqual(JSON.parse(modulesPart.text), ['closeup', 'hook'])
  await noticesGone()
  await snap(page, 'en-14-main-video')
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await page.getByText('Main video generation task created.').waitFor()
  await dialog.waitFor({ state: 'detached' })
  const [task] = await until('the main video task at the cloud', async () => {
    const found = await cloudTasks(mainVideoType)
    return found.length === 1 && found
  })
  assert.equal(task.input.composition_modules, JSON.stringify(['closeup', 'hook']))
  // Narration and subtitles go as texts, the duration as a number.
  assert.deepEqual([task.input.narration_enabled, task.input.subtitles_enabled, task.input.duration], ['true', 'true', 5])
  const stem = basename(product.baseImagePath, extname(product.baseImagePath))
  assert.equal(task.input.custom_base_name, `${stem}_main product video`)
  const [local] = await localTasks(mainVideoType)
  assert.equal(local.input.image, product.baseImagePath)
})

test('video subject replace sends the video chosen in the page as the task source', async () => {
  await openFromToolbar('Video subject replace')
  const dialog = page.getByRole('dialog', { name: 'Video subject replace' })
  await dialog.getByRole('button', { name: 'Select video file' }).click()
  await page.getByRole('menuitem', { name: 'Choose from local files' }).click()
  await chooseInPage(page, { folder: opened.folder, names: ['clip.mp4'] })
  await dialog.locator('.local-video-name', { hasText: 'clip.mp4' }).waitFor()
  await dialog.getByRole('textbox', { name: /^Product to replace/ }).fill('Red mug')
  await dialog.getByRole('spinbutton', { name: 'Output duration, 3–12 sec' }).fill('8')
  await noticesGone()
  await snap(page, 'en-14-subject-replace')
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await page.getByText('Video subject replace task created.').waitFor()
  await dialog.waitFor({ state: 'detached' })
  const [task] = await until('the subject replace task', async () => {
    const found = await localTasks(subjectReplaceType)
    return found.length === 1 && found
  })
  assert.equal(task.input.image, clip)
  assert.equal(task.input.video_url, undefined)
  assert.deepEqual(
    [task.input.reference_image, task.input.replaced_product, task.input.model_key, task.input.duration, task.input.generate_audio],
    [product.baseImagePath, 'Red mug', 'replace-pro', 8, true],
  )
  assert.equal(task.input.custom_base_name, 'Video subject replace')
  // The cloud receives the clip itself as the task's source file.
  const [sent] = await until('the task at the cloud', async () => {
    const found = await cloudTasks(subjectReplaceType)
    return found.length === 1 && found
  })
  const source = sent.parts.find((part) => part.name === 'image')
  assert.equal(source?.size, statSync(clip).size)
  assert.equal(sent.input.generate_audio, true)
})

test('in Chinese the main video of shoe.png takes the next free name beside shoe_主图视频.mp4', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  await opened.cloud.control('PUT', 'products/options/main_video_types', shotList(shotsZh))
  await openPictureMenuEntry(page, opened.app, product.id, shoe, { menu: '生成视频', entry: '生成主图视频' })
  const dialog = page.getByRole('dialog', { name: '主图视频生成' })
  const candidates = dialog.locator('.feature-dialog-candidate')
  await candidates.nth(shotsZh.length - 1).waitFor()
  await candidates.filter({ hasText: '使用场景' }).locator('input').check()
  await candidates.filter({ hasText: '开场吸睛' }).locator('input').check()
  await dialog.locator('textarea').fill('镜头一：鞋子在阳光下旋转。\n镜头二：模特穿上鞋子走路。')
  await noticesGone()
  await snap(page, 'zh-CN-14-main-video')
  await dialog.getByRole('button', { name: '开始生成' }).click()
  await dialog.waitFor({ state: 'detached' })
  const task = await until('the Chinese main video task', async () => (await cloudTasks(mainVideoType))[1])
  assert.equal(task.input.custom_base_name, 'shoe_主图视频2')
  assert.equal(task.input.composition_modules, JSON.stringify(['usage', 'hook']))
  const local = (await localTasks(mainVideoType)).find((entry) => entry.input.custom_base_name === 'shoe_主图视频2')
  assert.equal(local.input.image, shoe)
})
