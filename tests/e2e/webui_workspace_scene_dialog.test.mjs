// The product scene dialog opened from the canvas menu, served from the web
// UI's sources: the library scene it offers, the task it creates and the
// placeholder the page puts on the canvas.
import assert from 'node:assert/strict'
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { demoCatalog, demoCatalogWith, startCloudFake } from './cloud_fake.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { closeAll, openPictureMenuEntry, openSignedInPage, snap } from './served_session.mjs'
import { until } from './until.mjs'

const sceneProduct = {
  ...demoCatalog().products[0],
  productType: 'cloud.product_scene_image',
  name: 'Scene image',
  form: {
    fields: [
      { key: 'image', label: 'image', type: 'image_select', required: true },
      { key: 'scene_image', label: 'scene', type: 'image_select', required: true },
      { key: 'model_key', label: 'model', type: 'select', required: false, default: 'scene-pro', options: [{ label: 'Scene Pro', value: 'scene-pro' }] },
      { key: 'image_ratio', label: 'ratio', type: 'select', required: false, default: '3:4', options: [{ label: '1:1', value: '1:1' }, { label: '3:4', value: '3:4' }] },
      { key: 'extra_prompt', label: 'prompt', type: 'textarea', required: false },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ],
  },
  cloudConfig: { provider: 'demo', operation: 'product_scene', resultMode: 'images', isMultipart: true, mockOutput: { images: 1 } },
}

const catalog = demoCatalogWith(sceneProduct, 2)

const opened = {}
let page
let product
let picture
let scene

// Opens the dialog from the picture's menu and picks the scene.
async function openDialog(texts) {
  await openPictureMenuEntry(page, opened.app, product.id, picture, texts)
  const dialog = page.getByRole('dialog', { name: texts.title })
  await dialog.getByRole('button', { name: 'Sunny beach' }).click()
  await dialog.locator('.library-picker-title', { hasText: 'Sunny beach' }).waitFor()
  return dialog
}

before(async () => {
  opened.cloud = await startCloudFake()
  await opened.cloud.control('PUT', 'releases', [])
  await opened.cloud.control('PUT', 'products/catalog', catalog)
  opened.app = await startServedApp(undefined, { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl })
  await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  opened.browser = await launchChromium()
  opened.folder = mkdtempSync(join(tmpdir(), 'velmora-scene-dialog-'))
  opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace') })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', { name: 'Beach mug', sellingPoints: '', imagePath: base })
  picture = join(product.productDirPath, 'mug.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=200x200', '-frames:v', '1', '-y', picture])
  const source = join(opened.folder, 'beach.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=yellow:s=120x80', '-frames:v', '1', '-y', source])
  scene = await opened.app.call('import_scene_library_item', { sceneName: 'Sunny beach', sourceImagePath: source })
})

after(async () => {
  await closeAll(opened)
})

test('the canvas menu opens the scene dialog for the picture, which creates one scene task', async () => {
  assert.equal(scene.status, 'success')
  const dialog = await openDialog({ menu: 'Generate images', entry: 'Scene image', title: 'Scene image generation' })
  await snap(page, 'en-13-scene')
  const profileReads = async () =>
    (await opened.cloud.control('GET', 'requests')).filter((entry) => entry.method === 'GET' && entry.path === '/api/users/me').length
  // The task stays running, so that no completion reads the balance too.
  await opened.cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'running'] } })
  const readsBefore = await profileReads()
  await dialog.getByRole('button', { name: 'Start generation' }).click()
  const [task] = await until('the scene task', async () => {
    const found = (await opened.app.call('list_tasks', undefined, {})).filter((entry) => entry.productType === 'cloud.product_scene_image')
    return found.length > 0 && found
  })
  assert.equal(task.input.image, picture)
  assert.equal(task.input.scene_image, scene.imagePath)
  assert.equal(task.input.model_key, 'scene-pro')
  assert.equal(task.input.image_ratio, '3:4')
  assert.equal(task.input.custom_base_name, 'mug_scene')
  assert.equal(task.input.output_dir, product.productDirPath)
  await dialog.waitFor({ state: 'detached' })
  // The balance is read again at 0, 900 and 1800 ms after the creation.
  await until('three profile reads', async () => (await profileReads()) >= readsBefore + 3)
  await new Promise((resolve) => setTimeout(resolve, 1000))
  assert.equal(await profileReads(), readsBefore + 3)
})

test('the scene dialog in Chinese names its task in Chinese', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByRole('combobox', { name: 'Language' }).click()
  await page.getByRole('option', { name: '简体中文' }).click()
  const dialog = await openDialog({ menu: '生成图片', entry: '场景图', title: '场景图生成' })
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'zh-CN-13-scene')
  await dialog.getByRole('button', { name: '开始生成' }).click()
  const names = await until('the second scene task', async () => {
    const found = (await opened.app.call('list_tasks', undefined, {})).filter((entry) => entry.productType === sceneProduct.productType)
    return found.length === 2 && found.map((entry) => entry.input.custom_base_name).sort()
  })
  assert.deepEqual(names, ['mug_scene', 'mug_场景图'])
  await dialog.waitFor({ state: 'detached' })
})
