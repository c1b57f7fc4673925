// The media picker over the served backend and the fake cloud: the product
// folder's listing, the asset pages, the order of confirmed files, a gallery
// picture downloaded into the cache, and the add menu's local files.
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { crc32, deflateSync } from 'node:zlib'
import { launchChromium, newPage } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startHarness } from './harness/vite_harness.mjs'
import { startServedApp } from './served_app.mjs'
import { chooseInPage, snap } from './served_session.mjs'

const pngSignature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
let cloud
let accessToken
let app
let harness
let browser
let folder

function chunk(type, data) {
  const length = Buffer.alloc(4)
  length.writeUInt32BE(data.length)
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data])
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(body))
  return Buffer.concat([length, body, crc])
}

function writePng(path, shade = 0x80) {
  const header = Buffer.alloc(13)
  header.writeUInt32BE(8, 0)
  header.writeUInt32BE(8, 4)
  header.set([8, 2, 0, 0, 0], 8)
  const row = Buffer.concat([Buffer.from([0]), Buffer.alloc(8 * 3, shade)])
  const pixels = deflateSync(Buffer.concat(Array.from({ length: 8 }, () => row)))
  writeFileSync(path, Buffer.concat([pngSignature, chunk('IHDR', header), chunk('IDAT', pixels), chunk('IEND', Buffer.alloc(0))]))
}

// A product folder holding `names` (subfolders created as needed).
function productFolder(name, names) {
  const dir = join(folder, name)
  for (const file of names) {
    mkdirSync(join(dir, file, '..'), { recursive: true })
    writePng(join(dir, file))
  }
  return dir
}

async function openHarness(params, locale) {
  const page = await newPage(browser, { viewport: { width: 1280, height: 900 } })
  if (locale) await page.addInitScript((code) => localStorage.setItem('velmora-app-locale', code), locale)
  const query = new URLSearchParams({ token: accessToken, ext: 'png,jpg,jpeg,webp,mp4', slots: '5', ...params })
  await page.goto(`${harness.url('media_picker.html')}?${query}`)
  await page.getByRole('button', { name: 'Open picker' }).waitFor()
  return page
}

const answer = async (page) => {
  const output = page.getByTestId('answer')
  await output.filter({ hasText: '[' }).waitFor()
  return JSON.parse(await output.textContent())
}

before(async () => {
  cloud = await startCloudFake()
  ;({ accessToken } = await cloud.control('POST', 'tokens', {}))
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  folder = mkdtempSync(join(tmpdir(), 'velmora-picker-'))
  const workspace = join(folder, 'workspace')
  mkdirSync(workspace)
  await app.call('set_workspace_directory', undefined, { path: workspace })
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

test('the product tab lists neither work files nor hidden ones', async () => {
  const dir = productFolder('product-listing', ['a.png', '.tmp/x.png', '.hidden.png'])
  const page = await openHarness({ productId: 'p1', productDir: dir })
  await page.getByRole('button', { name: 'Open picker' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('tab', { name: 'Product files', selected: true }).waitFor()
  await dialog.locator('.media-card').first().waitFor()
  assert.deepEqual(await dialog.locator('.media-card-name').allTextContents(), ['a.png'])
  await page.close()
})

test('two product files chosen in reverse order are delivered in path order', async () => {
  const dir = productFolder('product-order', ['b.png', 'c.png'])
  const page = await openHarness({ productId: 'p2', productDir: dir })
  await page.getByRole('button', { name: 'Open picker' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('button', { name: 'c.png' }).click()
  await dialog.getByRole('button', { name: 'b.png' }).click()
  await dialog.getByText('Selected 2 / 5 (formats: .png, .jpg, .jpeg, .webp, .mp4)').waitFor()
  await dialog.getByRole('button', { name: 'Confirm' }).click()
  assert.deepEqual(await answer(page), [join(dir, 'b.png'), join(dir, 'c.png')])
  await dialog.waitFor({ state: 'detached' })
  await page.close()
})

test('331 assets make 12 pages, and page 7 shows two pages either side of it', async () => {
  const source = join(folder, 'asset-source.png')
  writePng(source, 0x40)
  for (let i = 0; i < 331; i += 1) {
    await app.call('create_asset_library_item', {
      accessToken: '',
      name: `asset ${String(i).padStart(3, '0')}`,
      sourcePath: source,
      dateFolder: '20250101',
    })
  }
  const page = await openHarness({})
  await page.getByRole('button', { name: 'Open picker' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('tab', { name: 'Assets', selected: true }).waitFor()
  const pages = dialog.locator('.media-picker-pagination')
  await pages.getByText('331 items · page 1 / 12').waitFor()
  assert.equal(await dialog.locator('.media-card').count(), 30)
  for (const number of ['3', '5', '7']) await pages.getByRole('button', { name: number, exact: true }).click()
  await pages.getByText('331 items · page 7 / 12').waitFor()
  const row = (await pages.locator('.button-row > *').allTextContents()).map((text) => text.trim())
  assert.deepEqual(row, ['Previous', '1', '…', '5', '6', '7', '8', '9', '…', '12', 'Next'])
  await snap(page, 'media-picker-assets')
  // A search goes back to the first page.
  await dialog.getByRole('searchbox', { name: 'Search by name' }).fill('asset 3')
  await pages.getByText('31 items · page 1 / 2').waitFor()
  await page.close()
})

test('gallery pictures are downloaded into the cache and delivered as local paths', async () => {
  const page = await openHarness({})
  await page.getByRole('button', { name: 'Open picker' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('tab', { name: 'Inspiration' }).click()
  await dialog.getByRole('button', { name: '白底主图' }).click()
  await dialog.getByRole('button', { name: 'Open image set 四季套图' }).click()
  await dialog.getByText('3 images').waitFor({ state: 'detached' })
  await dialog.getByRole('button', { name: '四季套图 — image 2' }).click()
  await snap(page, 'en-12-picker')
  // Videos leave the grid under the video filter, and the open set closes.
  await dialog.getByRole('combobox', { name: 'Media type' }).selectOption('video')
  await dialog.getByRole('button', { name: 'Play 旋转展示' }).waitFor()
  await snap(page, 'media-picker-videos')
  assert.equal(await dialog.getByRole('button', { name: 'Open image set 四季套图' }).count(), 0)
  await dialog.getByText('Selected 2 / 5', { exact: false }).waitFor()
  await dialog.getByRole('button', { name: 'Confirm' }).click()
  const paths = await answer(page)
  assert.equal(paths.length, 2)
  assert.deepEqual([...paths].sort(), paths)
  for (const path of paths) {
    assert.ok(path.startsWith(join(folder, 'workspace')), path)
    assert.match(path, /\.png$/)
    assert.ok(readFileSync(path).subarray(0, 8).equals(pngSignature), path)
  }
  assert.ok(paths.some((path) => path.includes('白底主图')))
  assert.ok(paths.some((path) => path.includes('四季套图 — image 2')))
  await page.close()
})

test('the add menu delivers valid local files and opens the picker with the remaining slots', async () => {
  const dir = productFolder('local-files', ['d.png', 'e.png', 'f.png'])
  const page = await openHarness({ slots: '2' })
  await page.getByRole('button', { name: 'Add file' }).click()
  await snap(page, 'media-picker-add-menu')
  await page.getByRole('menuitem', { name: 'Choose from local files' }).click()
  await chooseInPage(page, { folder: dir, names: ['f.png', 'e.png', 'd.png'] })
  // Two slots left: the first two valid files are kept, with a warning.
  assert.deepEqual(await answer(page), [join(dir, 'd.png'), join(dir, 'e.png')])
  await page.getByText('You can select at most 2 more file(s).').waitFor()
  await page.getByRole('button', { name: 'Add file' }).click()
  await page.getByRole('menuitem', { name: 'Choose from inspiration library' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByText('Selected 0 / 2', { exact: false }).waitFor()
  await page.close()
})

test('the picker with an open image set in Chinese', async () => {
  const page = await openHarness({}, 'zh-CN')
  await page.getByRole('button', { name: 'Open picker' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('tab', { name: '灵感' }).click()
  await dialog.getByRole('button', { name: '白底主图' }).click()
  await dialog.getByRole('button', { name: '打开套图 四季套图' }).click()
  await dialog.getByRole('button', { name: '四季套图 — 第 2 张' }).click()
  await dialog.getByText('已选 2 / 5', { exact: false }).waitFor()
  await snap(page, 'zh-CN-12-picker')
  await page.close()
})
