// Videos in the served app: a video imported into the asset library shows
// the poster the backend makes beside it, and a video replacement task built
// from a clip chosen in the page sends the clip's frame strip as its picture.
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, dirname, extname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { demoCatalogWithout, startCloudFake } from './cloud_fake.mjs'
import { runTool } from './run_tool.mjs'
import { startServedApp } from './served_app.mjs'
import { chooseInPage, closeAll, openSignedInPage, snap } from './served_session.mjs'

const VIDEO_REPLACE = 'cloud.video_product_replace_pre_analysis'

// The demo catalog with the video replacement product in a category of its own.
function catalogWithVideoReplace() {
  const catalog = demoCatalogWithout([VIDEO_REPLACE])
  catalog.products.push({
    productType: VIDEO_REPLACE,
    name: 'Video product replace',
    version: '1.0.0',
    productCategory: 'Video tools',
    productCategoryId: 'c_e2e_video',
    productDomain: 'ecommerce',
    executionMode: 'cloud',
    cloudConfig: { provider: 'demo', operation: 'video_product_replace_pre_analysis', resultMode: 'images' },
    form: {
      fields: [
        { key: 'videos', label: 'Videos', type: 'taskfile', required: true, multiple: true, fileExt: ['mp4'] },
        { key: 'reference_image', label: 'Product picture', type: 'image_path', required: true },
      ],
    },
    batchPolicy: { enabled: true, inputField: 'image', sourceField: 'videos', splitMode: 'per_file' },
    sortOrder: 90,
  })
  catalog.categories.push('Video tools')
  catalog.productCategoryRefs.push({ id: 'c_e2e_video', name: 'Video tools' })
  catalog.pointsRules.push({ productType: VIDEO_REPLACE, modelKey: '', pointsCost: 10 })
  return catalog
}

// A test pattern of `seconds` at `size`, made by Debian's ffmpeg.
async function makeClip(path, seconds, size) {
  await runTool('ffmpeg', ['-v', 'error', '-nostdin', '-y', '-f', 'lavfi', '-i', `testsrc=duration=${seconds}:size=${size}:rate=25`,
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', path])
  return path
}

// Width and height from a PNG's header.
function pngSize(bytes) {
  assert.equal(bytes.subarray(1, 4).toString('ascii'), 'PNG')
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) }
}

let cloud
let app
let browser
let folder
let session

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'products/catalog', catalogWithVideoReplace())
  await cloud.control('PUT', 'releases', [])
  // Submitted tasks wait at the cloud, so a task's picture stays in place.
  await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued'] } })
  await cloud.control('PUT', 'points/prices', { [VIDEO_REPLACE]: 10 })
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-video-'))
  await makeClip(join(folder, 'clip.mp4'), 10, '320x180')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=s=64x64', '-frames:v', '1', join(folder, 'mug.png')])
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
})

after(() => closeAll({ session, browser, app, cloud, folder }))

const nav = (page) => page.getByRole('navigation', { name: 'Main navigation' })

test('a video imported into the asset library shows the poster made beside it', async () => {
  const { page } = session
  await nav(page).getByRole('button', { name: 'Assets', exact: true }).click()
  await page.getByRole('button', { name: 'Add asset' }).click()
  await chooseInPage(page, { folder, names: ['clip.mp4'] })
  const dialog = page.getByRole('dialog', { name: 'Add asset' })
  await dialog.getByRole('textbox').fill('Demo clip')
  await dialog.getByRole('button', { name: 'Confirm' }).click()
  await dialog.waitFor({ state: 'detached' })

  const [stored] = await app.call('list_asset_library_items')
  assert.equal(stored.mediaType, 'video')
  const poster = join(dirname(stored.filePath), `${basename(stored.filePath, extname(stored.filePath))}.poster.jpg`)
  const picture = page.locator('.library-card').filter({ hasText: 'Demo clip' }).locator('.library-cover img')
  await picture.waitFor()
  await page.waitForFunction((element) => element.complete && element.naturalWidth > 0, await picture.elementHandle())
  assert.ok(decodeURIComponent(await picture.getAttribute('src')).includes(poster), await picture.getAttribute('src'))
  assert.deepEqual([...readFileSync(poster).subarray(0, 2)], [0xff, 0xd8])
  assert.deepEqual(await picture.evaluate((element) => [element.naturalWidth, element.naturalHeight]), [320, 180])
  await snap(page, 'video-1-asset-poster')
})

test('a video replacement task sends the frame strip of the chosen clip as its picture', async () => {
  const { page } = session
  await nav(page).getByRole('button', { name: 'Video tools' }).click()
  const card = page.locator(`.tool-card[data-product-type="${VIDEO_REPLACE}"]`)
  await card.getByRole('button', { name: 'Start' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.getByRole('heading', { name: 'Video product replace' }).waitFor()
  await dialog.getByRole('button', { name: 'Add files' }).click()
  await chooseInPage(page, { folder, names: ['clip.mp4'] })
  await dialog.locator('.file-table').getByText(join(folder, 'clip.mp4')).waitFor()
  await dialog.locator('#task-dialog-form-reference_image').fill(join(folder, 'mug.png'))

  const [response] = await Promise.all([
    page.waitForResponse((r) => r.url().endsWith('/ipc/create_task'), { timeout: 120000 }),
    dialog.getByRole('button', { name: 'Start' }).click(),
  ])
  assert.equal(response.status(), 200, await response.text())
  const task = await response.json()
  assert.equal(task.productType, VIDEO_REPLACE)
  const strip = task.input.image
  // The form has no folder: the strip goes to .tmp beside the video.
  assert.equal(dirname(strip), join(folder, '.tmp'))
  assert.match(strip, /\/[0-9a-f-]{36}\.png$/)
  assert.equal(task.input.__composite_staging_path, strip)
  assert.ok(existsSync(strip), strip)
  assert.deepEqual(pngSize(readFileSync(strip)), { width: 1920, height: 1920 })
  await dialog.waitFor({ state: 'detached' })
  await snap(page, 'video-2-replace-task')
})
