// The start page turns a picked picture into a library product through the
// backend's cloud analysis, against the fake cloud.
import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { chooseInPage, closeAll, openCloudUser } from './served_session.mjs'

// An 8x8 RGB picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=',
  'base64',
)
const ANALYSIS = '/api/analysis/product-image'

let opened

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-start-' })
  writeFileSync(join(opened.folder, 'mug.png'), PNG)
})

after(async () => {
  if (opened) await closeAll(opened)
})

const upload = (page) => page.getByRole('button', { name: 'Upload a product image to create a product' })
const nav = (page) => page.getByRole('navigation', { name: 'Main navigation' })

test('a picked picture is analysed by the cloud and becomes a library product', async () => {
  const { session, cloud, app, folder } = opened
  const { page } = session
  await upload(page).click()
  await chooseInPage(page, { folder, names: ['mug.png'] })
  await page.getByText('Product created successfully.').waitFor()

  const [sent] = await cloud.control('GET', 'analysis')
  assert.equal(sent.path, ANALYSIS)
  assert.match(sent.authorization, /^Bearer \S+$/)
  assert.deepEqual(
    sent.parts.map((part) => part.name),
    ['platform', 'image', 'generationLanguage'],
  )
  const [platform, image, language] = sent.parts
  assert.equal(platform.text, 'taobao')
  assert.deepEqual([image.fileName, image.contentType, image.size], ['mug.png', 'image/png', PNG.length])
  assert.equal(language.text, 'English')

  const [product] = await app.call('list_library_products')
  assert.equal(product.name, 'Insulated steel travel mug')
  // The new product's workspace opens; its back button leads home.
  await page.getByRole('heading', { name: 'Insulated steel travel mug' }).waitFor()
  await page.getByRole('button', { name: 'Back to home' }).click()
  await nav(page).getByRole('button', { name: 'Products' }).click()
  await page.locator('.library-card').filter({ hasText: 'Insulated steel travel mug' }).waitFor()
})

test('a refused analysis leaves the page on the picker with its notice, and the command names the status', async () => {
  const { session, cloud, app, folder } = opened
  const { page } = session
  await cloud.control('POST', 'script', { path: ANALYSIS, status: 401, body: 'token expired', times: 2 })
  await nav(page).getByRole('button', { name: 'Home' }).click()
  await upload(page).click()
  await chooseInPage(page, { folder, names: ['mug.png'] })
  // The page shows its own notice for a command's error text.
  await page.getByText('Product image analysis failed. Please try again later.').waitFor()
  await upload(page).waitFor()
  assert.equal((await app.call('list_library_products')).length, 1)

  const { accessToken } = await cloud.control('POST', 'tokens', {})
  await assert.rejects(
    app.call('analyze_product_image', { accessToken, imagePath: join(folder, 'mug.png') }),
    { message: 'analyze_product_image: cloud analysis failed (401): token expired' },
  )
})
