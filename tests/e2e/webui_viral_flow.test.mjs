// The viral video replica on the served app: the dialog from the toolbar with
// a clip chosen in the page runs the storyboard task to its end and then the
// storyboard-to-video task, which alone gets a placeholder; such tasks made
// while the workspace was closed get theirs when it reopens; a video's own
// canvas menu opens the replica and the precise replace dialogs on it.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { existsSync } from 'node:fs'
import { basename, join } from 'node:path'
import { after, before, test } from 'node:test'
import { demoCatalogWithout } from './cloud_fake.mjs'
import { chooseInPage, closeAll, openCloudUser, openProductWorkspace, snap } from './served_session.mjs'
import { until } from './until.mjs'

const STORYBOARD = 'cloud.video_script_storyboard'
const TO_VIDEO = 'cloud.storyboard_to_video'
const LABEL = 'Viral video replica'

const options = (...values) => values.map((value) => ({ label: value, value }))
const cloudProduct = (productType, name, resultMode, fields) => ({
  productType,
  name,
  version: '1.0.0',
  productCategory: 'Video',
  productCategoryId: 'c_video',
  productDomain: 'ecommerce',
  executionMode: 'cloud',
  form: { fields },
  cloudConfig: { provider: 'demo', operation: productType.slice('cloud.'.length), resultMode, isMultipart: true },
})

// The demo catalog with the two steps of the replica as this test has them,
// cheap enough for the fake user's balance.
function replicaCatalog() {
  const catalog = demoCatalogWithout([STORYBOARD, TO_VIDEO])
  catalog.products.push(
    cloudProduct(STORYBOARD, 'Video script storyboard', 'images', [
      { key: 'image', label: 'image', type: 'image_path', required: true },
      { key: 'model_key', label: 'model', type: 'select', required: true, default: 'board-pro', options: options('board-pro') },
      { key: 'storyboard_script_prompt', label: 'script', type: 'textarea', required: true },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ]),
    cloudProduct(TO_VIDEO, 'Storyboard to video', 'video', [
      { key: 'image', label: 'storyboard', type: 'image_path', required: true },
      { key: 'model_key', label: 'model', type: 'select', required: true, default: 'vidu-q2-pro', options: options('vidu-q2-pro') },
      { key: 'resolution', label: 'resolution', type: 'select', required: true, default: '720p', options: options('720p') },
      { key: 'ratio', label: 'ratio', type: 'select', required: true, default: '9:16', options: options('9:16', '16:9') },
      { key: 'duration', label: 'duration', type: 'select', required: true, default: '8', options: options('5', '8') },
      { key: 'output_dir', label: 'output', type: 'directory_path', required: true },
    ]),
  )
  catalog.pointsRules.push({ productType: STORYBOARD, modelKey: '', pointsCost: 2 }, { productType: TO_VIDEO, modelKey: '', pointsCost: 5 })
  return catalog
}

const opened = {}
let page
let product
let picture
let clip
let token
// The storyboard-to-video task of the first test, left running.
let firstVideo

// Run apart from the event loop, so that idle connections to the app close as they should.
const ffmpeg = (...args) => promisify(execFile)('ffmpeg', ['-v', 'error', '-nostdin', '-y', ...args])
const emptyDocument = { zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [] }
const localTasks = async (type) =>
  (await opened.app.call('list_tasks', undefined, {})).filter((task) => task.productType === type)
const cloudTasks = async () =>
  (await opened.cloud.control('GET', 'tasks')).filter((task) => [STORYBOARD, TO_VIDEO].includes(task.productType))
// The placeholders of the stored document: child task id → label.
async function storedPlaceholders() {
  const document = JSON.parse(await opened.app.call('get_product_workspace_snapshot', { productId: product.id }))
  const placeholders = document.items.filter((item) => item.generating)
  return Object.fromEntries(placeholders.map((item) => [item.generating.childTaskId, item.generating.typeLabel]))
}
const notices = () => page.locator('[data-sonner-toast]')

before(async () => {
  Object.assign(opened, await openCloudUser({ prefix: 'velmora-viral-' }))
  await opened.cloud.control('PUT', 'products/catalog', replicaCatalog())
  // Storyboard-to-video tasks keep running unless a test says otherwise.
  await opened.cloud.control('PUT', 'tasks/plans', { [TO_VIDEO]: { statuses: ['queued', 'running'] } })
  page = opened.session.page
  await opened.app.call('sync_products_from_cloud', { locale: 'en' })
  const base = join(opened.folder, 'base.png')
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base)
  product = await opened.app.call('create_product_with_base_image', { name: 'Travel mug', sellingPoints: 'Keeps hot', imagePath: base })
  picture = join(product.productDirPath, 'mug.png')
  await ffmpeg('-f', 'lavfi', '-i', 'color=c=teal:s=200x200', '-frames:v', '1', picture)
  // 4 s with sound, short side 480: inside the replica's limits.
  clip = join(product.productDirPath, 'clip.mp4')
  await ffmpeg(
    ...['-f', 'lavfi', '-i', 'testsrc=size=854x480:rate=25', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=44100'],
    ...['-t', '4', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', clip],
  )
  ;({ accessToken: token } = await opened.cloud.control('POST', 'tokens', {}))
})

after(async () => {
  await closeAll(opened)
})

test('the toolbar replica runs the storyboard to its end, then one storyboard-to-video task with a placeholder', async () => {
  await openProductWorkspace(page, opened.app, product.id, emptyDocument)
  await page.getByRole('button', { name: '+ Videos', exact: true }).hover()
  await page.getByRole('menuitem', { name: LABEL, exact: true }).click()
  const dialog = page.getByRole('dialog', { name: LABEL })
  await dialog.getByRole('button', { name: 'Select video file' }).click()
  await page.getByRole('menuitem', { name: 'Choose from local files' }).click()
  await chooseInPage(page, { folder: product.productDirPath, names: [basename(clip)] })
  await dialog.locator('.local-video-name', { hasText: basename(clip) }).waitFor()
  await dialog.getByRole('button', { name: 'Generate prompt', exact: true }).click()
  const script = dialog.getByPlaceholder('Click Generate prompt above first')
  await until('the storyboard script', async () => (await script.inputValue()).startsWith('viral replica storyboard'))
  await until('earlier notices to go', async () => (await notices().count()) === 0)
  await snap(page, 'en-14-viral-replica')
  // The form is taller than the window; its start button stays in view.
  const start = await dialog.getByRole('button', { name: 'Start generation' }).boundingBox()
  assert.ok(start && start.y >= 0 && start.y + start.height <= 900, `start button at ${start?.y}`)
  const scriptText = (await script.inputValue()).trim()

  await dialog.getByRole('button', { name: 'Start generation' }).click()
  await page.getByText('Storyboard complete. Viral video replica task created.').waitFor()
  await dialog.waitFor({ state: 'detached' })

  // At the cloud: the storyboard, polled to its end, and only then the video.
  const atCloud = await cloudTasks()
  assert.deepEqual(atCloud.map((task) => task.productType), [STORYBOARD, TO_VIDEO])
  assert.equal(atCloud[0].status, 'success')
  const [storyboard] = await localTasks(STORYBOARD)
  const [video] = await localTasks(TO_VIDEO)
  assert.equal(storyboard.input.output_dir, join(product.productDirPath, '.tmp'))
  assert.equal(storyboard.input.image, product.baseImagePath)
  assert.equal(storyboard.input.model_key, 'board-pro')
  assert.equal(storyboard.input.storyboard_script_prompt, scriptText)
  const board = storyboard.output?.primaryPath
  assert.ok(board && existsSync(board), `storyboard file ${board}`)
  assert.equal(video.input.image, board)
  assert.equal(video.input.narration_enabled, 'true')
  assert.equal(video.input.custom_base_name, LABEL)
  assert.equal(video.input.output_dir, product.productDirPath)
  assert.equal(video.input.video_storyboard_script, scriptText)
  const { model_key, resolution, ratio, duration } = video.input
  assert.deepEqual([model_key, resolution, ratio, duration], ['vidu-q2-pro', '720p', '9:16', 8])
  assert.equal(atCloud[1].input.narration_enabled, 'true')

  const placed = JSON.stringify({ [video.id]: LABEL })
  await until('one placeholder for the video task', async () => JSON.stringify(await storedPlaceholders()) === placed)
  assert.equal(await page.locator('.workspace-generating-frame').count(), 1)
  firstVideo = video
})

// A storyboard-to-video task made through the backend with the plan then in
// force; returned once the cloud has it.
async function createVideoTask(input) {
  const full = { image: product.baseImagePath, model_key: 'vidu-q2-pro', resolution: '720p', ratio: '9:16', duration: 5, ...input }
  const created = await opened.app.call('create_task', { productType: TO_VIDEO, input: full, accessToken: token })
  await until('its submission', async () => (await cloudTasks()).some((task) => task.clientTaskId === created.id))
  return created
}

test('replica tasks made while the workspace was closed get placeholders when it reopens, unless finished', async () => {
  await page.getByRole('button', { name: 'Back to home' }).click()
  await page.getByTestId('workspace-canvas').waitFor({ state: 'detached' })
  const folder = product.productDirPath
  const plan = (statuses, extra) => opened.cloud.control('PUT', 'tasks/plans', { [TO_VIDEO]: { statuses, ...extra } })
  await plan(['queued', 'running', 'success'], { makeResults: true })
  const finished = await createVideoTask({ custom_base_name: LABEL, output_dir: folder })
  await plan(['queued', 'running'])
  const cases = [
    // [running task, custom_base_name, output_dir, gets a placeholder]
    ['the folder with a trailing slash', LABEL, `${folder}/`, true],
    ['the Chinese name', '爆款视频复刻', folder, true],
    ['another folder', LABEL, join(opened.folder, 'elsewhere'), false],
    ['another name', 'Product video', folder, false],
  ]
  const made = []
  for (const [what, name, dir, placed] of cases) {
    made.push({ what, placed, task: await createVideoTask({ custom_base_name: name, output_dir: dir }) })
  }
  const ended = await until('the finished task with its video', async () => {
    await opened.app.call('sync_cloud_tasks')
    const task = (await localTasks(TO_VIDEO)).find((entry) => entry.id === finished.id)
    return task.status === 'success' && task.output?.primaryPath && task
  })
  assert.ok(existsSync(ended.output.primaryPath), ended.output.primaryPath)

  await openProductWorkspace(page, opened.app, product.id, emptyDocument)
  // The task of the first test is still running in this folder too.
  const placed = [firstVideo.id, ...made.filter((entry) => entry.placed).map((entry) => entry.task.id)]
  const expected = Object.fromEntries(placed.map((id) => [id, LABEL]))
  await until('the restored placeholders', async () => Object.keys(await storedPlaceholders()).length >= placed.length)
  const names = [`${finished.id}: finished`, ...made.map((entry) => `${entry.task.id}: ${entry.what}`)]
  assert.deepEqual(await storedPlaceholders(), expected, names.join(', '))
  assert.equal(await page.locator('.workspace-generating-frame').count(), placed.length)
})

test("a video's own menu opens the replica and the precise replace on that video, without the last picture", async () => {
  await openProductWorkspace(page, opened.app, product.id, {
    ...emptyDocument,
    items: [
      { assetPath: picture, assetName: basename(picture), mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 },
      { assetPath: clip, assetName: basename(clip), mediaType: 'video', x: 400, y: 160, scaleX: 0.5, scaleY: 0.5 },
    ],
  })
  const box = await page.getByTestId('workspace-canvas').boundingBox()
  const thumb = async (dialog) => decodeURIComponent(await dialog.locator('.feature-dialog-thumb').getAttribute('src'))
  for (const entry of [LABEL, 'Precise video product replace']) {
    const dialog = page.getByRole('dialog', { name: entry })
    // Opened for the picture first, so that a picture left over would show.
    await page.mouse.click(box.x + 200, box.y + 260, { button: 'right' })
    await page.getByRole('menuitem', { name: 'Generate videos' }).hover()
    await page.getByRole('menuitem', { name: entry, exact: true }).click()
    await dialog.waitFor()
    assert.ok((await thumb(dialog)).includes(picture), await thumb(dialog))
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })

    await page.locator('.workspace-play-button').click({ button: 'right' })
    await page.getByRole('menuitem', { name: entry, exact: true }).click()
    await dialog.locator('.local-video-name', { hasText: basename(clip) }).waitFor()
    assert.equal(await dialog.locator('.local-video-name').getAttribute('title'), clip)
    assert.ok((await thumb(dialog)).includes(product.baseImagePath), await thumb(dialog))
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
  }
})
