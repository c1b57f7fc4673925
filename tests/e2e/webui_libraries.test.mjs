// A signed-in user keeps a product library: creates a product from the start
// page, tags it, filters by the tag and deletes it with its folder; then
// visits the asset, model and scene libraries in English and Chinese.
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { chooseInPage, openSignedInPage, snap, standInWhileUnavailable } from './served_session.mjs'

// An 8x8 RGB picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=',
  'base64',
)

let cloud
let app
let browser
let folder
let session

// Until the asset, model and scene backend lands, its lists are answered here
// with a few entries over one picture of the workspace.
function standInForLibraries(page, picture) {
  const asset = (id, name, promptStatus, promptError = null) => ({
    id, name, mediaType: 'image', filePath: picture, promptStatus, reusePrompt: promptStatus === 'success' ? 'Studio light' : '',
    promptError, createdAt: 1, updatedAt: 1,
  })
  const generated = (id, name, status) => ({ id, name, status, formInput: {}, imagePath: status === 'success' ? picture : '', lastTaskId: '', updatedAt: 1 })
  const answers = {
    list_asset_library_items: () => [asset('a1', 'Mug on desk', 'success'), asset('a2', 'Mug close-up', 'failed', '未登录，无法生成复用提示词。')],
    list_asset_library_tags: () => [],
    list_asset_library_tag_assignments: () => [],
    list_model_library_items: () => [generated('m1', 'Ana', 'success'), generated('m2', 'Bea', 'failed')],
    list_scene_library_items: () => [generated('s1', 'Sunny kitchen', 'success'), generated('s2', 'Garden', 'failed')],
  }
  return Promise.all(Object.entries(answers).map(([command, answer]) => standInWhileUnavailable(page, command, answer)))
}

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-libraries-'))
  writeFileSync(join(folder, 'mug.png'), PNG)
  session = await openSignedInPage(browser, app, {
    workspace: join(folder, 'workspace'),
    prepare: async (page) => {
      // The picture's cloud analysis is not part of this build.
      await standInWhileUnavailable(page, 'analyze_product_image', () => ({ productName: 'Desk mug', sellingPoints: 'Keeps coffee hot' }))
      await standInForLibraries(page, join(folder, 'workspace', 'mug.png'))
      await standInWhileUnavailable(page, 'set_runtime_setup_skipped', () => null)
      await standInWhileUnavailable(page, 'get_runtime_status', () => ({ state: 'skipped', message: '' }))
    },
  })
})

after(async () => {
  await session?.context.close()
  await browser?.close()
  assert.equal(await app?.stop(), 0)
  await cloud?.stop()
  rmSync(folder, { recursive: true, force: true })
})

const nav = (page) => page.getByRole('navigation', { name: /Main navigation|主导航/ })
const cards = (page) => page.locator('.library-card')

// Until the engine's skip is stored, each load asks again; a user of cloud products only skips it.
// Screens are taken once the earlier notices are gone.
async function snapQuiet(page, name) {
  await page.waitForFunction(() => !document.querySelector('[data-sonner-toast]'), null, { timeout: 20000 })
  await snap(page, name)
}

async function skipEngineIfAsked(page) {
  const skip = page.getByRole('button', { name: /Skip — cloud features only|跳过，仅使用云端功能/ })
  await Promise.race([skip.waitFor(), nav(page).waitFor()])
  if (await skip.isVisible()) await skip.click()
  await nav(page).waitFor()
}

test('a product is created, tagged, found by its tag and deleted with its folder', async () => {
  const { page } = session
  await skipEngineIfAsked(page)
  await page.getByRole('button', { name: 'Upload a product image to create a product' }).click()
  await chooseInPage(page, { folder, names: ['mug.png'] })
  // Creating it opens its workspace, which has no page yet; a reload returns to the home shell.
  await page.getByText('Product created successfully.').waitFor()
  await page.reload()
  await skipEngineIfAsked(page)
  await nav(page).getByRole('button', { name: 'Products' }).click()

  const card = cards(page).filter({ hasText: 'Desk mug' })
  await card.waitFor()
  assert.match(await card.innerText(), /Keeps coffee hot/)
  const [product] = await app.call('list_library_products')
  assert.ok(existsSync(product.productDirPath), product.productDirPath)

  await page.getByRole('button', { name: 'Add tag' }).click()
  await page.getByRole('dialog').getByRole('textbox').fill(' Summer ')
  await page.getByRole('dialog').getByRole('button', { name: 'Add', exact: true }).click()
  const tags = page.getByRole('group', { name: 'Filter by tag' })
  await tags.getByRole('button', { name: 'Summer' }).waitFor()

  await card.click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Set tags' }).hover()
  await page.getByRole('menuitemcheckbox', { name: 'Summer' }).click()
  await page.getByRole('menuitemcheckbox', { name: 'Summer', checked: true }).waitFor()
  await page.keyboard.press('Escape')
  assert.deepEqual(
    (await app.call('list_product_tag_assignments')).map((row) => row.productId),
    [product.id],
  )

  // A second tag with no product filters everything out; the first finds the mug.
  await page.getByRole('button', { name: 'Add tag' }).click()
  await page.getByRole('dialog').getByRole('textbox').fill('Winter')
  await page.getByRole('dialog').getByRole('button', { name: 'Add', exact: true }).click()
  await tags.getByRole('button', { name: 'Winter' }).click()
  await page.getByText('No products match the filter').waitFor()
  await tags.getByRole('button', { name: 'Summer' }).click()
  await card.waitFor()
  assert.equal(await cards(page).count(), 1)
  await snapQuiet(page, 'en-9-product-library')

  await card.click({ button: 'right' })
  await page.getByRole('menuitem', { name: 'Delete', exact: true }).click()
  const confirm = page.getByRole('dialog', { name: 'Delete product' })
  await confirm.getByRole('button', { name: 'Delete product and folder' }).click()
  await confirm.waitFor({ state: 'detached' })
  await page.getByText('No products yet', { exact: false }).waitFor()
  assert.deepEqual(await app.call('list_library_products'), [])
  assert.equal(existsSync(product.productDirPath), false)
})

const pages = [
  { view: ['Assets', '素材库'], ready: 'Mug on desk', name: 'asset-library' },
  { view: ['Models', '模特库'], ready: 'Ana', name: 'model-library' },
  { view: ['Scenes', '场景库'], ready: 'Sunny kitchen', name: 'scene-library' },
]

test('the asset, model and scene libraries open from the navigation in English and Chinese', async () => {
  const { page } = session
  writeFileSync(join(folder, 'workspace', 'mug.png'), PNG)
  for (const [index, locale] of ['en', 'zh-CN'].entries()) {
    if (locale !== 'en') {
      await page.getByRole('combobox', { name: 'Language' }).click()
      await page.getByRole('option', { name: '简体中文' }).click()
      await app.call('create_product_with_base_image', {
        name: '桌面马克杯',
        sellingPoints: '长效保温；防滑底座',
        imagePath: join(folder, 'workspace', 'mug.png'),
      })
      await nav(page).getByRole('button', { name: '商品库' }).click()
      await cards(page).filter({ hasText: '桌面马克杯' }).locator('img').waitFor()
      await snapQuiet(page, 'zh-CN-9-product-library')
    }
    for (const { view, ready, name } of pages) {
      await nav(page).getByRole('button', { name: view[index], exact: true }).click()
      await cards(page).filter({ hasText: ready }).locator('img').waitFor()
      await snapQuiet(page, `${locale}-9-${name}`)
    }
  }
})
