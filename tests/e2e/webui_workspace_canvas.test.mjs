// A product's workspace canvas on the served page: the stored document drawn
// where it says, view and item gestures written back, files dropped in,
// placeholders refused for deletion, replaced by their task's result, and
// re-queued when they failed.
import assert from 'node:assert/strict'
import { existsSync, readFileSync, symlinkSync, unlinkSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { pngSize } from './image_size.mjs'
import { runTool } from './run_tool.mjs'
import { closeAll, openCloudUser, openProductWorkspace, snap } from './served_session.mjs'
import { until } from './until.mjs'

let opened = {}
let app
let cloud
let page
let product
let token
const files = {}

const solid = async (name, colour, size = '200x200') => {
  const path = join(product.productDirPath, name)
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', `color=c=${colour}:s=${size}`, '-frames:v', '1', '-y', path])
  return path
}

const item = (assetPath, x, y, extra = {}) => ({ assetPath, assetName: assetPath.split('/').pop(), mediaType: 'image', x, y, scaleX: 1, scaleY: 1, ...extra })
const placeholder = (taskId, x, y, status = 'pending') => ({
  assetPath: `generating://${taskId}`,
  assetName: 'Main image',
  mediaType: 'image',
  x,
  y,
  scaleX: 0.5,
  scaleY: 0.5,
  generating: { parentTaskId: taskId, childTaskId: taskId, typeLabel: 'Main image', status },
})

const stored = async () => JSON.parse(await app.call('get_product_workspace_snapshot', { productId: product.id }))
const canvas = () => page.getByTestId('workspace-canvas')

// Stores `document` and opens the workspace from the product library. An open
// workspace is left first: the click on its back button writes its own scene.
async function openWorkspace(document) {
  await openProductWorkspace(page, app, product.id, document)
}

// The colour drawn at a point of the canvas (view pixels from its corner).
const pixelAt = (x, y) =>
  page.evaluate(
    ([px, py]) => {
      const element = document.querySelector('[data-testid="workspace-canvas"] canvas')
      const ratio = element.width / element.getBoundingClientRect().width
      const [r, g, b, a] = element.getContext('2d').getImageData(Math.round(px * ratio), Math.round(py * ratio), 1, 1).data
      return { r, g, b, a }
    },
    [x, y],
  )

const isColour = (want) => (got) =>
  got.a > 200 && ['r', 'g', 'b'].every((channel) => Math.abs(got[channel] - want[channel]) < 40)
const RED = { r: 255, g: 0, b: 0 }
const GREEN = { r: 0, g: 128, b: 0 }
const BLUE = { r: 0, g: 0, b: 255 }

async function waitForPixel(x, y, colour, what) {
  await until(what, async () => isColour(colour)(await pixelAt(x, y)))
}

// A point of the page over a canvas point.
async function pagePoint(x, y) {
  const box = await canvas().boundingBox()
  return { x: box.x + x, y: box.y + y }
}

async function drag(from, to) {
  const start = await pagePoint(from.x, from.y)
  const end = await pagePoint(to.x, to.y)
  await page.mouse.move(start.x, start.y)
  await page.mouse.down()
  await page.mouse.move(end.x, end.y, { steps: 12 })
  await page.mouse.up()
}

// How late the answer to a held save comes; the wait for it ends on the answer.
const lateAnswerMs = 1000

const byPath = (document, path) => document.items.find((entry) => entry.assetPath === path)

// Creates a cloud main-image task under the product folder once the catalog
// is in, with the plan in force at that moment.
async function createTask() {
  const input = { image: files.red, resolution: '1k', count: 1, output_dir: product.productDirPath }
  const created = await until('the catalog', () =>
    app.call('create_task', { productType: 'cloud.product_main_image', input, accessToken: token }).catch(() => null),
  )
  await until('the submission', async () => (await cloud.control('GET', 'tasks')).some((task) => task.clientTaskId === created.id))
  return created
}

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-canvas-', website: true })
  ;({ app, cloud } = opened)
  page = opened.session.page
  const base = join(opened.folder, 'base.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
  product = await app.call('create_product_with_base_image', { name: 'Canvas mug', sellingPoints: '', imagePath: base })
  files.red = await solid('red.png', 'red')
  files.green = await solid('green.png', 'green')
  files.blue = await solid('blue.png', 'blue')
  files.yellow = await solid('yellow.png', 'yellow')
  files.notes = join(product.productDirPath, 'notes.txt')
  writeFileSync(files.notes, 'not a picture')
  ;({ accessToken: token } = await cloud.control('POST', 'tokens', {}))
  const result = join(opened.folder, 'result.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=blue:s=120x60', '-frames:v', '1', result])
  const origin = new URL(cloud.apiBaseUrl).origin
  const served = await fetch(`${origin}/__control/files/result.png`, {
    method: 'PUT',
    headers: { 'Content-Type': 'image/png' },
    body: readFileSync(result),
  })
  assert.equal(served.ok, true)
  assert.deepEqual(pngSize(readFileSync(result)), { width: 120, height: 60 })
})

after(() => closeAll(opened))

const seeded = () => ({
  zoomScale: 1,
  viewOffsetX: 0,
  viewOffsetY: 0,
  items: [item(files.red, 100, 100), item(files.green, 400, 100), item(files.blue, 100, 400)],
})

test('the stored items are drawn where the document puts them; zoom 20 opens at 8', async () => {
  await openWorkspace(seeded())
  await waitForPixel(200, 200, RED, 'red at its place')
  await waitForPixel(500, 200, GREEN, 'green at its place')
  await waitForPixel(200, 500, BLUE, 'blue at its place')
  assert.equal(isColour(RED)(await pixelAt(350, 200)), false)

  // At 8 the red item covers 800 to 2400 in view pixels, shifted by −700.
  await openWorkspace({ ...seeded(), zoomScale: 20, viewOffsetX: -700, viewOffsetY: -700 })
  await waitForPixel(150, 150, RED, 'the red item at zoom 8')
  // A click on the canvas writes the document back with the zoom it opened at.
  const point = await pagePoint(150, 150)
  await page.mouse.click(point.x, point.y)
  await until('the clamped zoom stored', async () => (await stored()).zoomScale === 8)
})

test('Ctrl-wheel zoom keeps the scene point under the pointer', async () => {
  await openWorkspace(seeded())
  await waitForPixel(450, 150, GREEN, 'green')
  const point = await pagePoint(450, 150)
  await page.mouse.move(point.x, point.y)
  await page.keyboard.down('Control')
  for (let step = 0; step < 10; step += 1) await page.mouse.wheel(0, -100)
  await page.keyboard.up('Control')
  const zoom = 1.02 ** 10
  await until('the wheel gesture stored', async () => Math.abs((await stored()).zoomScale - zoom) < 1e-9)
  const document = await stored()
  // (450 − x) / zoom is the scene point under the pointer: still 450.
  assert.ok(Math.abs((450 - document.viewOffsetX) / zoom - 450) < 1e-6)
  assert.ok(Math.abs((150 - document.viewOffsetY) / zoom - 150) < 1e-6)
  await waitForPixel(450, 150, GREEN, 'green under the pointer')
})

test('a press right after a wheel pan takes the item now under the pointer', async () => {
  await openWorkspace(seeded())
  await waitForPixel(500, 200, GREEN, 'green')
  const point = await pagePoint(200, 200)
  await page.mouse.move(point.x, point.y)
  // Three wheel steps of 100 pan the view by 300 to the left: green (400..600) now lies under x = 200.
  for (let step = 0; step < 3; step++) await page.mouse.wheel(100, 0)
  await page.mouse.click(point.x, point.y)
  await page.locator('.workspace-caption', { hasText: 'green.png' }).waitFor()
})

// A save the page sends on leaving, answered late: the next opening's document
// is stored after it, and the page reads the workspace only once it landed.
test('an item beyond the view is drawn once a wheel pan brings it in, over the grid', async () => {
  const { width } = await canvas().boundingBox()
  // Each step pans by 100; the item then lies at 100..300.
  const steps = 3 + Math.ceil(width / 100)
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(files.red, 100 * steps + 100, 100)] })
  // Grid lines every 20 pixels, one pixel wide, from the origin.
  await until('the grid drawn', async () => (await pixelAt(40, 10)).a > 0 && (await pixelAt(50, 10)).a === 0)
  const point = await pagePoint(200, 200)
  await page.mouse.move(point.x, point.y)
  for (let step = 0; step < steps; step++) await page.mouse.wheel(100, 0)
  await waitForPixel(200, 200, RED, 'the item brought into view')
})

test('a picture keeps its URL from one opening to the next; a rewritten file is fetched anew', async () => {
  const path = await solid('versioned.png', 'red')
  const document = { zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(path, 100, 100)] }
  const requested = []
  const record = (request) => {
    if (request.url().includes('versioned.png')) requested.push(request.url())
  }
  page.on('request', record)
  try {
    await openWorkspace(document)
    await waitForPixel(200, 200, RED, 'the picture')
    await openWorkspace(document)
    await waitForPixel(200, 200, RED, 'the picture again')
    assert.equal(new Set(requested).size, 1)
    const first = requested[0]
    await solid('versioned.png', 'blue', '100x100')
    await openWorkspace(document)
    await waitForPixel(150, 150, BLUE, 'the rewritten picture')
    assert.equal(new Set(requested).size, 2)
    assert.notEqual(requested.at(-1), first)
  } finally {
    page.off('request', record)
  }
})

test('a save of the page left behind, answered late, is not stored over the next document', async () => {
  await openWorkspace({ ...seeded(), zoomScale: 2 })
  const held = []
  const answerLate = async (route) => {
    const answered = new Promise((resolve) => setTimeout(resolve, lateAnswerMs)).then(async () =>
      route.fulfill({ response: await route.fetch() }),
    )
    held.push(answered)
    await answered
  }
  const readAfterHeld = async (route) => {
    await Promise.all(held)
    await route.continue()
  }
  await page.route('**/ipc/save_product_workspace_snapshot', answerLate)
  await page.route('**/ipc/get_product_workspace_snapshot', readAfterHeld)
  try {
    await openWorkspace(seeded())
  } finally {
    await Promise.all(held)
    await page.unroute('**/ipc/save_product_workspace_snapshot', answerLate)
    await page.unroute('**/ipc/get_product_workspace_snapshot', readAfterHeld)
  }
  assert.ok(held.length > 0, 'the page saved its scene on leaving')
  assert.equal((await stored()).zoomScale, 1)
  await waitForPixel(500, 200, GREEN, 'green where zoom 1 puts it')
})

test('a rubber band selects two; a group drag and a corner resize are stored', async () => {
  await openWorkspace(seeded())
  await waitForPixel(200, 500, BLUE, 'blue')
  await drag({ x: 60, y: 60 }, { x: 450, y: 150 })
  await page.keyboard.press('Delete')
  const dialog = page.getByRole('dialog', { name: 'Confirm delete' })
  await dialog.getByText('You are deleting 2 selected item(s).').waitFor()
  await dialog.getByRole('button', { name: 'Cancel' }).click()
  await dialog.waitFor({ state: 'detached' })

  await drag({ x: 200, y: 200 }, { x: 250, y: 230 })
  const point = await pagePoint(200, 500)
  await page.mouse.click(point.x, point.y)
  const handle = page.locator('.workspace-handle-br')
  const box = await handle.boundingBox()
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2)
  await page.mouse.down()
  await page.mouse.move(box.x + box.width / 2 + 100, box.y + box.height / 2 + 100, { steps: 10 })
  await page.mouse.up()

  const near = (a, b) => Math.abs(a - b) < 0.01
  // Saves are chained; the resize is the newest text once it is stored.
  await until('the resize stored', async () => near(byPath(await stored(), files.blue).scaleX, 2.6))
  await openWorkspace(await stored())
  const document = await stored()
  const red = byPath(document, files.red)
  const green = byPath(document, files.green)
  const blue = byPath(document, files.blue)
  assert.ok(near(red.x, 150) && near(red.y, 130), JSON.stringify(red))
  assert.ok(near(green.x, 450) && near(green.y, 130), JSON.stringify(green))
  // d = (100 + 100) · 1.6 over the 200-pixel side: 1 + 320 / 200.
  assert.ok(near(blue.scaleX, 2.6) && near(blue.scaleY, 2.6), JSON.stringify(blue))
  assert.ok(near(blue.x, 100) && near(blue.y, 400), JSON.stringify(blue))
  await waitForPixel(600, 680, BLUE, 'the resized blue item')
})

test('select-all selects no page text, and a drag then still moves the item', async () => {
  await openWorkspace(seeded())
  await waitForPixel(200, 200, RED, 'red')
  await page.keyboard.press('Control+A')
  assert.equal(await page.evaluate(() => window.getSelection()?.toString() ?? ''), '')
  await drag({ x: 200, y: 200 }, { x: 260, y: 240 })
  await until('the moved item stored', async () => {
    const red = byPath(await stored(), files.red)
    return Math.abs(red.x - 160) < 0.01 && Math.abs(red.y - 140) < 0.01
  })
  assert.equal(await page.getByText('Images and videos only').count(), 0)
})

test('a menu opened near the bottom of the window stays inside it, its submenu too', async () => {
  const box = await canvas().boundingBox()
  const window = page.viewportSize()
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(files.blue, 100, box.height - 150)] })
  await waitForPixel(200, box.height - 20, BLUE, 'blue at the bottom')
  const point = await pagePoint(200, box.height - 20)
  await page.mouse.click(point.x, point.y, { button: 'right' })
  const images = page.getByRole('menuitem', { name: 'Generate images' })
  await images.waitFor()
  const inside = (rect) => rect.x >= 0 && rect.y >= 0 && rect.x + rect.width <= window.width && rect.y + rect.height <= window.height
  const menu = await page.locator('.workspace-menu:not(.workspace-submenu)').boundingBox()
  assert.ok(inside(menu), JSON.stringify({ menu, window }))
  await images.hover()
  const submenu = page.locator('.workspace-submenu')
  await submenu.getByRole('menuitem', { name: 'Generate main image' }).waitFor()
  assert.ok(inside(await submenu.boundingBox()), JSON.stringify(await submenu.boundingBox()))
  await page.keyboard.press('Escape')
  await images.waitFor({ state: 'detached' })
})

test('the ▶ of a video lies under the items on top of it', async () => {
  const clips = ['clip-a.mp4', 'clip-b.mp4'].map((name) => join(product.productDirPath, name))
  for (const clip of clips) {
    await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=green:s=320x240:d=1', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-y', clip])
  }
  // Both shown at 320 × 180: the second one's middle lies under the red picture.
  const video = (path, x) => item(path, x, 100, { mediaType: 'video', scaleX: 0.5, scaleY: 0.5 })
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [video(clips[0], 100), video(clips[1], 500), item(files.red, 600, 130)] })
  await waitForPixel(660, 190, RED, 'the picture over the second video')
  const button = page.locator('.workspace-play-button')
  await until('the play button of the first video only', async () => (await button.count()) === 1)
  const centre = await pagePoint(260, 190)
  const shown = await button.boundingBox()
  assert.ok(Math.abs(shown.x + shown.width / 2 - centre.x) < 1 && Math.abs(shown.y + shown.height / 2 - centre.y) < 1, JSON.stringify(shown))
  // Over the covered ▶ a click takes the picture on top.
  const covered = await pagePoint(660, 190)
  await page.mouse.click(covered.x, covered.y)
  await page.locator('.workspace-caption', { hasText: 'red.png' }).waitFor()
  assert.equal(await page.locator('.workspace-player').count(), 0)
  await button.click()
  await page.locator('.workspace-player video').waitFor()
})

async function drop(dataType, data) {
  const point = await pagePoint(900, 300)
  await page.evaluate(
    ({ type, text, x, y }) => {
      const transfer = new DataTransfer()
      transfer.setData(type, text)
      const target = document.querySelector('[data-testid="workspace-canvas"]')
      for (const kind of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(kind, { dataTransfer: transfer, clientX: x, clientY: y, bubbles: true, cancelable: true }))
      }
    },
    { type: dataType, text: data, x: point.x, y: point.y },
  )
}

test('a dropped file URL is imported; a text file is refused; a running placeholder cannot be deleted', async () => {
  const running = placeholder('task-still-running', 700, 100)
  await openWorkspace({ ...seeded(), items: [...seeded().items, running] })
  await drop('text/uri-list', `# dropped\nfile://${files.yellow.split('/').map(encodeURIComponent).join('/')}`)
  await page.getByText('Added to canvas.').waitFor()
  await until('the dropped item stored', async () => byPath(await stored(), files.yellow) !== undefined)

  await drop('text/plain', files.notes)
  await page.getByText('notes.txt: Images and videos only').waitFor()

  const frame = page.locator('.workspace-generating-frame[data-task-id="task-still-running"]')
  await frame.waitFor()
  const box = await frame.boundingBox()
  // Low in the frame: the dropped picture's tool bar lies below it, over the middle.
  await page.mouse.click(box.x + box.width / 2, box.y + box.height - 30)
  await page.keyboard.press('Delete')
  await page.getByText('This item cannot be deleted.').waitFor()
  assert.notEqual(byPath(await stored(), 'generating://task-still-running'), undefined)
})

test('"Delete files too" deletes the files inside the product folder only and names them', async () => {
  // Import leaves a file where it lies: this one is the seller's original.
  const original = join(opened.folder, 'original.png')
  await runTool('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=yellow:s=200x200', '-frames:v', '1', '-y', original])
  const doomed = await solid('doomed.png', 'red')
  // Inside the product folder as written, outside on disk: the backend keeps it.
  symlinkSync(opened.folder, join(product.productDirPath, 'linked'))
  const linked = join(product.productDirPath, 'linked', 'original.png')
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [item(doomed, 500, 300), item(linked, 800, 300)] })
  await drop('text/uri-list', `file://${original.split('/').map(encodeURIComponent).join('/')}`)
  await until('the original on the canvas', async () => byPath(await stored(), original) !== undefined)
  const box = await canvas().boundingBox()
  await drag({ x: 5, y: 5 }, { x: box.width - 5, y: box.height - 5 })
  await page.keyboard.press('Delete')
  const dialog = page.getByRole('dialog', { name: 'Confirm delete' })
  await dialog.getByText('You are deleting 3 selected item(s).').waitFor()
  await dialog.getByText('1 file(s) outside the product folder stay on disk.').waitFor()
  const listed = await dialog.getByRole('list', { name: 'Files to delete' }).getByRole('listitem').allInnerTexts()
  assert.deepEqual(listed.sort(), ['doomed.png', 'linked/original.png'])
  await dialog.getByRole('button', { name: 'Delete files too' }).click()
  await page.getByText('Removed from canvas.').waitFor()
  assert.equal(existsSync(doomed), false)
  assert.equal(existsSync(original), true)
  await until('the deletion stored', async () => (await stored()).items.length === 0)
  unlinkSync(join(product.productDirPath, 'linked'))
})

test('a finished task replaces its placeholder, keeping its centre', async () => {
  await cloud.control('PUT', 'tasks/plans', {
    '*': { statuses: ['queued', 'running', 'success'], output: { artifacts: [{ url: '{origin}/files/result.png' }] } },
  })
  const task = await createTask()
  await until('the task to finish', async () => (await app.call('get_task', { taskId: task.id })).status === 'success', 60)
  const waiting = placeholder(task.id, 300, 300)
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [waiting] })
  const replaced = await until(
    'the placeholder replaced',
    async () => (await stored()).items.find((entry) => !entry.assetPath.startsWith('generating://') && entry.scaleX > 1),
    10,
  )
  assert.equal(replaced.generating, undefined)
  const finished = await app.call('get_task', { taskId: task.id })
  assert.equal(replaced.assetPath, finished.output.primaryPath)
  // The placeholder covered 250 view pixels about its centre; the 120x60
  // result is fitted into that frame about the same centre.
  const centre = { x: 300 + 320 * 0.5, y: 300 + 320 * 0.5 }
  const scale = 250 / 120
  assert.ok(Math.abs(replaced.scaleX - scale) < 1e-6, JSON.stringify(replaced))
  assert.ok(Math.abs(replaced.x + (120 * replaced.scaleX) / 2 - centre.x) < 1e-6, JSON.stringify(replaced))
  assert.ok(Math.abs(replaced.y + (60 * replaced.scaleY) / 2 - centre.y) < 1e-6, JSON.stringify(replaced))
})

test('Regenerate re-queues a failed placeholder task, which then replaces it', async () => {
  await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued', 'failed'], errorMessage: 'too dark' } })
  const task = await createTask()
  await until('the task to fail', async () => (await app.call('get_task', { taskId: task.id })).status === 'failed', 60)
  await openWorkspace({ zoomScale: 1, viewOffsetX: 0, viewOffsetY: 0, items: [placeholder(task.id, 300, 300, 'failed')] })
  const frame = page.locator(`.workspace-generating-frame[data-task-id="${task.id}"][data-status="failed"]`)
  const reason = frame.getByRole('button', { name: 'Click to view failure reason' })
  await reason.waitFor()
  // The task's stored reason is the link's tooltip; the link opens the
  // website's help on failures in a new tab, also on a page reloaded on the
  // workspace, which learns the website's address there.
  await page.reload()
  await canvas().and(page.locator('[data-loaded="true"]')).waitFor()
  const { error } = await app.call('get_task', { taskId: task.id })
  assert.match(error, /too dark/)
  await until('the stored reason as the tooltip', async () => (await reason.getAttribute('title')) === `Reason for failure: ${error}`)
  const opening = page.context().waitForEvent('page')
  await reason.click()
  const help = await opening
  await help.waitForLoadState()
  assert.equal(help.url(), `${new URL(cloud.apiBaseUrl).origin}/help#fail`)
  await help.locator('#fail').waitFor()
  await help.close()

  await cloud.control('PUT', 'tasks/plans', {
    '*': { statuses: ['queued', 'running', 'success'], output: { artifacts: [{ url: '{origin}/files/result.png' }] } },
  })
  const box = await frame.boundingBox()
  await page.mouse.click(box.x + box.width / 2, box.y + 40, { button: 'right' })
  await page.getByRole('menuitem', { name: 'Regenerate' }).click()
  await page.getByText('Regeneration queued.').waitFor()
  assert.notEqual((await app.call('get_task', { taskId: task.id })).status, 'failed')
  await until(
    'the re-queued task to replace its placeholder',
    async () => (await stored()).items.some((entry) => entry.assetPath.endsWith('.png') && !entry.generating),
    60,
  )
})

test('the canvas with a selection, a running and a failed placeholder, in English and Chinese', async () => {
  const document = {
    ...seeded(),
    items: [...seeded().items, placeholder('task-running-shot', 700, 100), placeholder('task-failed-shot', 700, 460, 'failed')],
  }
  for (const locale of ['en', 'zh-CN']) {
    if (locale !== 'en') {
      await page.getByRole('button', { name: 'Back to home' }).click()
      await page.getByRole('combobox', { name: 'Language' }).click()
      await page.getByRole('option', { name: '简体中文' }).click()
    }
    await openWorkspace(document)
    await waitForPixel(200, 500, BLUE, 'blue')
    const point = await pagePoint(200, 200)
    await page.mouse.click(point.x, point.y)
    await page.locator('.workspace-caption', { hasText: 'red.png' }).waitFor()
    await page.locator('.workspace-generating-frame[data-status="failed"] button').waitFor()
    await until('earlier notices to go', async () => (await page.locator('[data-sonner-toast]').count()) === 0)
    await snap(page, `${locale}-11-canvas`)
  }
  await page.getByRole('button', { name: '返回首页' }).click()
  await page.getByRole('combobox', { name: '语言' }).click()
  await page.getByRole('option', { name: 'English' }).click()
})
