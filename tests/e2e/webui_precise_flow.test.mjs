// The precise video replace flow on the served workspace page: a video whose
// short side is too long is refused before any work, and a valid one runs the
// chain (frame strip, storyboard script, pre-analysis task, then exactly one
// precise task and one placeholder although the app's follower runs too).
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { after, before, test } from 'node:test'
import { demoCatalogWithout } from './cloud_fake.mjs'
import { pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { chooseInPage, closeAll, openCloudUser, openProductWorkspace, singlePictureDocument, snap } from './served_session.mjs'
import { until } from './until.mjs'

const PRE = 'cloud.video_product_replace_pre_analysis'
const PRECISE = 'cloud.video_product_replace_precise_analysis'
const TITLE = 'Precise video product replace'

const options = (...values) => values.map((value) => ({ label: value, value }))

function videoProduct(productType, name, resultMode, fields) {
  return {
    productType,
    name,
    version: '1.0.0',
    productCategory: 'Video tools',
    productCategoryId: 'c_e2e_video',
    productDomain: 'ecommerce',
    executionMode: 'cloud',
    cloudConfig: { provider: 'demo', operation: productType.slice('cloud.'.length), resultMode },
    form: { fields },
    sortOrder: 90,
  }
}

// The demo catalog with both steps of the precise replacement as this test has them.
function catalogWithPreciseReplace() {
  const catalog = demoCatalogWithout([PRE, PRECISE])
  catalog.products.push(
    videoProduct(PRE, 'Video replace pre-analysis', 'images', [
      { key: 'image', label: 'Strip', type: 'image_path', required: true },
      { key: 'replace_subject_name', label: 'Subject', type: 'text', required: true },
      { key: 'model_key', label: 'Model', type: 'select', required: true, options: options('pre-fast') },
      { key: 'output_dir', label: 'Output', type: 'directory_path', required: true },
    ]),
    videoProduct(PRECISE, TITLE, 'video', [
      { key: 'image', label: 'Strip', type: 'image_path', required: true },
      { key: 'model_key', label: 'Model', type: 'select', required: true, options: options('precise-pro', 'precise-lite') },
      {
        key: 'resolution',
        label: 'Resolution',
        type: 'select',
        required: true,
        dependsOn: 'model_key',
        optionsByModel: { 'precise-pro': options('720p', '1080p'), 'precise-lite': options('480p') },
      },
      { key: 'ratio', label: 'Ratio', type: 'select', required: true, options: options('9:16', '16:9') },
      { key: 'supplement_prompt', label: 'Prompt', type: 'textarea', required: false },
      { key: 'output_dir', label: 'Output', type: 'directory_path', required: true },
    ]),
  )
  catalog.categories.push('Video tools')
  catalog.productCategoryRefs.push({ id: 'c_e2e_video', name: 'Video tools' })
  catalog.pointsRules.push({ productType: PRE, modelKey: '', pointsCost: 3 }, { productType: PRECISE, modelKey: '', pointsCost: 5 })
  return catalog
}

// A test pattern with a tone, `seconds` long at `size`; a key frame every
// second keeps the frame strip's seeks cheap.
async function makeClip(path, seconds, size) {
  await runTool('ffmpeg', [
    '-v', 'error', '-nostdin', '-y',
    '-f', 'lavfi', '-i', `testsrc=duration=${seconds}:size=${size}:rate=25`,
    '-f', 'lavfi', '-i', `sine=frequency=440:duration=${seconds}`,
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '25', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', path,
  ])
  return path
}

let opened
let page
let product
let clips
// What the page asked the backend for: the task creations and the searches
// of the app's pipeline follower, each with the time it was sent.
const pageCalls = { creations: [], followerSearches: [] }

const tasksOfType = async (productType) =>
  (await opened.app.call('list_tasks', undefined, {})).filter((task) => task.productType === productType)
const cloudTasksOfType = async (productType) =>
  (await opened.cloud.control('GET', 'tasks')).filter((task) => task.productType === productType)
const placeholders = () => page.locator('.workspace-generating-frame')

// Opens the dialog from the toolbar, picks `clip` through the in-page chooser
// and names the subject; returns the dialog once its start button is enabled.
async function openDialogWith(clip) {
  await page.getByRole('button', { name: '+ Videos', exact: true }).hover()
  await page.getByRole('menuitem', { name: TITLE, exact: true }).click()
  const dialog = page.getByRole('dialog', { name: TITLE })
  await dialog.getByRole('button', { name: 'Select video file' }).click()
  await page.getByRole('menuitem', { name: 'Choose from local files' }).click()
  await chooseInPage(page, { folder: clips, names: [clip] })
  await dialog.locator('.local-video-name', { hasText: clip }).waitFor()
  await dialog.getByRole('textbox', { name: 'Replace subject name' }).fill('Old bottle')
  // The price, and with it the button, waits for the measured duration.
  await dialog.getByRole('button', { name: /^Start generation/, disabled: false }).waitFor()
  return dialog
}

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-precise-flow-' })
  page = opened.session.page
  await opened.cloud.control('PUT', 'products/catalog', catalogWithPreciseReplace())
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  // Both steps stay running until a test lets one finish.
  await opened.cloud.control('PUT', 'tasks/plans', {
    [PRE]: { statuses: ['queued', 'running'] },
    [PRECISE]: { statuses: ['queued', 'running'] },
  })
  clips = join(opened.folder, 'clips')
  mkdirSync(clips)
  await makeClip(join(clips, 'tall.mp4'), 10, '720x1280')
  await makeClip(join(clips, 'wide.mp4'), 3, '1920x1080')
  await makeClip(join(clips, 'long.mp4'), 16, '720x1280')
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await opened.app.call('create_product_with_base_image', { name: 'Bottle', sellingPoints: '', imagePath: base })
  page.on('request', (request) => {
    const command = new URL(request.url()).pathname
    if (command === '/ipc/create_task') pageCalls.creations.push(JSON.parse(request.postData()).payload.productType)
    if (command === '/ipc/list_tasks_page' && JSON.parse(request.postData()).payload.fileQuery === 'pipeline') {
      pageCalls.followerSearches.push(Date.now())
    }
  })
  await openProductWorkspace(page, opened.app, product.id, singlePictureDocument(product.baseImagePath))
})

after(async () => {
  await closeAll(opened)
})

for (const [clip, refusal] of [
  ['wide.mp4', "The video's short side must be 480–720 pixels (it is about 1920×1080). Choose a video that fits."],
  ['long.mp4', /^The video must be 2–15 seconds long \(it is about 16\.\d\d s\)\. No task was created\.$/],
]) {
  test(`${clip} is refused with its message before any work`, async () => {
    const dialog = await openDialogWith(clip)
    // The refusal is a notice of a few seconds: its wait starts first.
    await Promise.all([page.getByText(refusal).waitFor(), dialog.getByRole('button', { name: /^Start generation/ }).click()])
    assert.equal(await dialog.isVisible(), true)
    assert.deepEqual(pageCalls.creations, [])
    assert.deepEqual(await tasksOfType(PRE), [])
    assert.deepEqual(await opened.cloud.control('GET', 'tasks'), [])
    // No frame strip was built either.
    const staging = join(product.productDirPath, '.tmp')
    assert.deepEqual(existsSync(staging) ? readdirSync(staging).filter((name) => name.endsWith('.png')) : [], [])
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  })
}

test('a 10 s 720×1280 video runs the strip, the script, the pre-analysis and exactly one precise task', async () => {
  const video = join(clips, 'tall.mp4')
  const dialog = await openDialogWith('tall.mp4')
  await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
  await snap(page, 'en-14-precise-replace')
  await dialog.getByRole('button', { name: /^Start generation/ }).click()
  await dialog.getByText('Analyzing video', { exact: true }).waitFor()

  // The strip and the script come first; a loaded machine takes minutes.
  const [preTask] = await until('the pre-analysis task', async () => {
    const found = await tasksOfType(PRE)
    return found.length > 0 && found
  }, 180)
  const createdAt = Date.now()
  const input = preTask.input
  const staging = join(product.productDirPath, '.tmp')
  const strip = input.image
  assert.equal(dirname(strip), staging)
  assert.match(strip, /\/[0-9a-f-]{36}\.png$/)
  assert.equal(readFileSync(strip).subarray(1, 4).toString('ascii'), 'PNG')
  assert.equal(pngSize(readFileSync(strip)).width, input.strip_cell_width * input.strip_grid_cols)
  const scriptPath = strip.replace(/\.png$/, '_storyboard.txt')
  const script = readFileSync(scriptPath, 'utf8')
  assert.equal(script, 'product replace storyboard from tall.mp4')
  const [scriptRequest] = (await opened.cloud.control('GET', 'analysis')).filter((entry) =>
    entry.path.endsWith('/video-product-replace-storyboard-script-multipart'))
  const sent = Object.fromEntries(scriptRequest.parts.filter((part) => 'text' in part).map((part) => [part.name, part.text]))
  assert.equal(sent.durationSeconds, '10')
  assert.equal(sent.replaceSubjectName, 'Old bottle')
  assert.deepEqual(
    {
      replace_subject_name: input.replace_subject_name,
      model_key: input.model_key,
      image_ratio: input.image_ratio,
      output_dir: input.output_dir,
      reference_image: input.reference_image,
      reference_images: input.reference_images,
    },
    {
      replace_subject_name: 'Old bottle',
      model_key: 'pre-fast',
      image_ratio: '1:1',
      output_dir: staging,
      reference_image: product.baseImagePath,
      reference_images: [product.baseImagePath],
    },
  )
  // The hand-over to the precise step lives only in the local task record.
  assert.deepEqual([input.__composite_staging_path, input.__keep_composite_staging, input.__video_precise_pipeline], [strip, true, true])
  const handOver = Object.fromEntries(Object.entries(input).filter(([key]) => key.startsWith('__pipeline_')))
  assert.deepEqual(handOver, {
    __pipeline_source_video_path: video,
    __pipeline_product_output_dir: product.productDirPath,
    __pipeline_storyboard_script: script,
    __pipeline_storyboard_script_path: scriptPath,
    __pipeline_precise_model_key: 'precise-pro',
    __pipeline_precise_resolution: '720p',
    __pipeline_precise_ratio: '9:16',
    __pipeline_duration: 10,
    __pipeline_detail_image_paths: [],
  })
  const [cloudPre] = await until('the pre-analysis task at the cloud', async () => {
    const found = await cloudTasksOfType(PRE)
    return found.length > 0 && found
  })
  assert.equal(cloudPre.input.replace_subject_name, 'Old bottle')
  assert.deepEqual(Object.keys(cloudPre.input).filter((key) => key.startsWith('__')), [])

  // Closed while the pre-analysis runs: the flow goes on under the pill.
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  const pill = page.locator('.workspace-flow-pill', { hasText: 'Analyzing video…' })
  await pill.waitFor()
  await snap(page, 'en-14-flow-pill')
  assert.equal(await placeholders().count(), 0)

  // The app's follower (a pass every 12 s) waits for the running task too,
  // so that both meet when it ends.
  await until('a follower pass over the running task', () => pageCalls.followerSearches.some((at) => at > createdAt))
  // The notice stays a few seconds only: its wait starts before the task ends.
  const continuing = page.getByText('Video analysis complete. Starting precise product replace.').waitFor({ timeout: 180000 })
  continuing.catch(() => undefined)
  await opened.cloud.control('PUT', `tasks/${cloudPre.id}/plan`, { statuses: ['success'], makeResults: true })
  const [precise] = await until('the precise task', async () => {
    const found = await tasksOfType(PRECISE)
    return found.length > 0 && found
  }, 180)
  const continuedAt = Date.now()
  await continuing
  await pill.waitFor({ state: 'detached' })
  await until('its placeholder', async () => (await placeholders().count()) === 1)
  // The replaced strip the pre-analysis brought back to the staging folder.
  const replacedStrip = (await tasksOfType(PRE))[0].output.primaryPath
  assert.equal(dirname(replacedStrip), staging)
  assert.equal(precise.input.__pipeline_pre_task_id, preTask.id)
  assert.equal(precise.input.image, replacedStrip)
  assert.equal(precise.input.output_dir, product.productDirPath)
  assert.equal(precise.input.source_reference_video_path, video)
  assert.equal(precise.input.video_storyboard_script, script)
  assert.deepEqual([precise.input.model_key, precise.input.resolution, precise.input.ratio, precise.input.duration], ['precise-pro', '720p', '9:16', 10])

  // Neither the follower's waiting run nor two later passes add a second one.
  await until('two follower passes', () => pageCalls.followerSearches.filter((at) => at > continuedAt).length >= 2, 180)
  assert.equal((await tasksOfType(PRECISE)).length, 1)
  assert.equal((await cloudTasksOfType(PRECISE)).length, 1)
  assert.deepEqual(pageCalls.creations, [PRE, PRECISE])
  assert.equal(await placeholders().count(), 1)
})
