// A signed-in user keeps a product library: creates a product from the start
// page, tags it, filters by the tag and deletes it with its folder; imports an
// asset and sees its reuse prompt arrive; orders a model and sees it finish;
// then visits the libraries in English and Chinese.
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { chooseInPage, openSignedInPage, snap } from './served_session.mjs'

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

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-libraries-'))
  writeFileSync(join(folder, 'mug.png'), PNG)
  // The picture's cloud analysis answers with this product.
  await cloud.control('POST', 'script', {
    path: '/api/analysis/product-image',
    json: { productName: 'Desk mug', sellingPoints: 'Keeps coffee hot' },
    times: 0,
  })
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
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

// A user of cloud products only skips the engine's setup the first time it is offered.
// Screens are taken once the earlier notices are gone.
async function snapQuiet(page, name) {
  await page.waitForFunction(() => !document.querySelector('[data-sonner-toast]'))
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
  // Creating it opens its workspace; its back button leads home.
  await page.getByText('Product created successfully.').waitFor()
  await page.getByTestId('workspace-canvas').waitFor()
  // The skip is stored by the backend, so the reload does not offer the setup again.
  assert.deepEqual(
    await app.call('get_runtime_setup_state').then(({ needsPrompt, skipped }) => ({ needsPrompt, skipped })),
    { needsPrompt: false, skipped: true },
  )
  await page.reload()
  await page.getByRole('button', { name: 'Back to home' }).click()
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

test('an imported asset gets its reuse prompt and an ordered model is generated', async () => {
  const { page } = session
  await nav(page).getByRole('button', { name: 'Assets', exact: true }).click()
  await page.getByRole('button', { name: 'Add asset' }).click()
  await chooseInPage(page, { folder, names: ['mug.png'] })
  const dialog = page.getByRole('dialog', { name: 'Add asset' })
  assert.equal(await dialog.getByRole('textbox').inputValue(), 'mug')
  await dialog.getByRole('textbox').fill('Mug on desk')
  await dialog.getByRole('button', { name: 'Confirm' }).click()
  await dialog.waitFor({ state: 'detached' })
  // The page reloads while the prompt is being written, until it is there.
  const asset = page.locator('.library-card').filter({ hasText: 'Mug on desk' })
  await asset.getByRole('button', { name: 'Same style' }).and(page.locator(':enabled')).waitFor()
  const [stored] = await app.call('list_asset_library_items')
  assert.equal(stored.promptStatus, 'success')
  assert.match(stored.reusePrompt, /mug/)

  // The cloud runs the model's task to a picture it serves.
  const origin = new URL(cloud.apiBaseUrl).origin
  const served = await fetch(`${origin}/__control/files/ana.png`, { method: 'PUT', headers: { 'Content-Type': 'image/png' }, body: PNG })
  assert.equal(served.ok, true)
  await cloud.control('PUT', 'tasks/plans', {
    '*': { statuses: ['queued', 'running', 'success'], output: { artifacts: [{ url: '{origin}/files/ana.png' }] } },
  })

  await nav(page).getByRole('button', { name: 'Models', exact: true }).click()
  await page.getByRole('button', { name: 'New model' }).click()
  const order = page.getByRole('dialog', { name: /New model/ })
  await order.locator('[data-field=model_name] input').fill('Ana')
  await order.locator('button[type=submit]').click()
  await order.waitFor({ state: 'detached' })
  const model = page.locator('.library-card').filter({ hasText: 'Ana' })
  await model.and(page.locator('[data-status=generating]')).waitFor()
  // The backend's sync finishes it; the page follows until the card shows the picture.
  await model.and(page.locator('[data-status=success]')).waitFor()
  const [ordered] = await app.call('list_model_library_items')
  assert.equal(ordered.formInput.model_name, 'Ana')
  assert.equal(ordered.status, 'success')
  assert.equal(existsSync(ordered.imagePath), true)
})

const pages = [
  { view: ['Assets', '素材库'], ready: 'Mug on desk', name: 'asset-library', picture: true },
  { view: ['Models', '模特库'], ready: 'Ana', name: 'model-library', picture: false },
  { view: ['Scenes', '场景库'], ready: 'Sunny kitchen', name: 'scene-library', picture: true },
]

test('the asset, model and scene libraries open from the navigation in English and Chinese', async () => {
  const { page } = session
  await app.call('import_scene_library_item', { sceneName: 'Sunny kitchen', sourceImagePath: join(folder, 'mug.png') })
  for (const [index, locale] of ['en', 'zh-CN'].entries()) {
    if (locale !== 'en') {
      await page.getByRole('combobox', { name: 'Language' }).click()
      await page.getByRole('option', { name: '简体中文' }).click()
      await app.call('create_product_with_base_image', {
        name: '桌面马克杯',
        sellingPoints: '长效保温；防滑底座',
        imagePath: join(folder, 'mug.png'),
      })
      await nav(page).getByRole('button', { name: '商品库' }).click()
      await cards(page).filter({ hasText: '桌面马克杯' }).locator('img').waitFor()
      await snapQuiet(page, 'zh-CN-9-product-library')
    }
    for (const { view, ready, name, picture } of pages) {
      await nav(page).getByRole('button', { name: view[index], exact: true }).click()
      const card = cards(page).filter({ hasText: ready })
      await (picture ? card.locator('img') : card).waitFor()
      await snapQuiet(page, `${locale}-9-${name}`)
    }
  }
})
