// The product workspace canvas with many pictures against the same product
// with an empty document (the canvas then shows only the base image), on the
// served app's page in headless Chromium, signed in through the fake cloud.
//
//   node bench/workspace_open.mjs [--binary PATH] [--runs N] [--items 500] [--trace FILE]
//
// 1. Opening: ms from the click on the product's library card (the click
//    event's timeStamp) to the page's 'workspace-scene-settled' mark (document
//    loaded, canvas built, every picture loaded or failed). This takes in the
//    route change, both backend reads, the canvas and every picture request.
//    Each opening starts from the product library, with the document stored
//    afresh. The empty target's scene is marked loaded by a fixed 350 ms timer
//    of the page, which therefore bounds its figure from below.
// 2. Gesture: with each document open, one fixed script through page.mouse
//    (Ctrl-wheel zoom out then in about the canvas centre, a wheel pan down and
//    back, an item drag of (150, 100) px from where the item then lies, a
//    rubber band over the top left) while an injected recorder keeps every
//    requestAnimationFrame interval and a PerformanceObserver every
//    long-animation-frame entry over 50 ms. The pan and zoom part's intervals
//    are also reported on their own.
//
// With --trace, Chromium's trace of the first gesture script with the items
// (its opening left out) is written to FILE, for chrome://tracing or Perfetto.
//
// The targets alternate, after one unmeasured opening each. --binary defaults
// to VELMORA_BINARY or build/src/velmora-ai; Node resolves playwright-core
// from tests/e2e. Needs ffmpeg for the pictures.
import { execFileSync } from 'node:child_process'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const { values } = parseArgs({
  options: {
    binary: { type: 'string', default: process.env.VELMORA_BINARY ?? join(root, 'build/src/velmora-ai') },
    runs: { type: 'string', default: '5' },
    items: { type: 'string', default: '500' },
    trace: { type: 'string' },
  },
})
const runs = Number(values.runs)
const itemCount = Number(values.items)
// openCloudUser starts the binary named here.
process.env.VELMORA_BINARY = resolve(values.binary)
const { closeAll, openCloudUser } = await import('../tests/e2e/served_session.mjs')

const settledMark = 'workspace-scene-settled'
const picturePrefix = 'bench-pic-'
const columns = 25
const pitch = 72
const gridOrigin = 120
const side = 64
const dragBy = { x: 150, y: 100 }
const band = { from: { x: 20, y: 20 }, to: { x: 600, y: 500 } }

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
const percentile = (list, share) => {
  const sorted = [...list].sort((a, b) => a - b)
  return sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))]
}
const minMedian = (list) => `${Math.min(...list).toFixed(1)}/${median(list).toFixed(1)}`

// `count` distinct solid colours, 64x64, from one ffmpeg run.
function makePictures(folder, count) {
  const colours = "format=rgb24,geq=r='mod(N,256)':g='trunc(N/256)*120+60':b='mod(N*37,256)'"
  const source = `color=c=black:s=${side}x${side}:r=25,${colours}`
  const pattern = join(folder, `${picturePrefix}%03d.png`)
  execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', source, '-frames:v', String(count), '-y', pattern])
  return Array.from({ length: count }, (_, index) => join(folder, `${picturePrefix}${String(index + 1).padStart(3, '0')}.png`))
}

const gridPlace = (index) => ({ x: gridOrigin + (index % columns) * pitch, y: gridOrigin + Math.floor(index / columns) * pitch })

function gridDocument(paths) {
  return {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: paths.map((assetPath, index) => ({
      assetPath,
      assetName: assetPath.split('/').pop(),
      mediaType: 'image',
      ...gridPlace(index),
      scaleX: 1,
      scaleY: 1,
    })),
  }
}

async function main() {
  const opened = await openCloudUser({ prefix: 'velmora-ws-bench-' })
  try {
    const { app } = opened
    const page = opened.session.page
    const canvas = page.getByTestId('workspace-canvas')
    const base = join(opened.folder, 'base.png')
    execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=white:s=64x64', '-frames:v', '1', base])
    const product = await app.call('create_product_with_base_image', { name: 'Bench mug', sellingPoints: '', imagePath: base })
    const paths = makePictures(product.productDirPath, itemCount)
    const targets = [
      [`${itemCount} items`, gridDocument(paths)],
      ['empty', { zoomScale: 1, items: [] }],
    ]
    const stored = async () => JSON.parse(await app.call('get_product_workspace_snapshot', { productId: product.id }))

    let pictureRequests = 0
    page.on('request', (request) => {
      if (request.url().includes(picturePrefix)) pictureRequests += 1
    })

    // Opens the workspace from the product library with `document` stored,
    // and returns the ms from the card's click to the settled mark. The way
    // back is the history's, so that no pointer event writes the scene.
    async function openFresh(document) {
      if (await canvas.count()) {
        await page.goBack()
        await canvas.waitFor({ state: 'detached' })
      }
      await app.call('save_product_workspace_snapshot', { productId: product.id, snapshotJson: JSON.stringify(document) })
      const card = page.locator(`.library-card[data-product-id="${product.id}"]`)
      if (!(await card.isVisible())) {
        await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: 'Products', exact: true }).click()
      }
      await card.waitFor()
      await page.evaluate((mark) => {
        performance.clearMarks(mark)
        window.__benchClickAt = null
        document.addEventListener('click', (event) => (window.__benchClickAt = event.timeStamp), { capture: true, once: true })
      }, settledMark)
      pictureRequests = 0
      await card.click()
      await page.waitForFunction((mark) => performance.getEntriesByName(mark).length > 0, settledMark, { timeout: 120000 })
      await canvas.and(page.locator('[data-loaded="true"]')).waitFor()
      const { marks, ms } = await page.evaluate(
        (mark) => ({
          marks: performance.getEntriesByName(mark).length,
          ms: performance.getEntriesByName(mark)[0].startTime - window.__benchClickAt,
        }),
        settledMark,
      )
      if (marks !== 1) throw new Error(`${marks} settled marks in one opening`)
      return { ms, requests: pictureRequests }
    }

    // Part 1: opening.
    for (const [, document] of targets) await openFresh(document)
    const opening = new Map(targets.map(([name]) => [name, { ms: [], requests: [] }]))
    for (let run = 0; run < runs; run++) {
      for (const [name, document] of targets) {
        const { ms, requests } = await openFresh(document)
        opening.get(name).ms.push(ms)
        opening.get(name).requests.push(requests)
      }
    }

    // Part 2: one gesture script per opening.
    const box = await canvas.boundingBox()
    const centre = { x: box.width / 2, y: box.height / 2 }
    const at = (point) => ({ x: box.x + point.x, y: box.y + point.y })
    // The grid item nearest the centre; the empty target's base image is
    // fitted about the centre.
    const nearest = paths
      .map((path, index) => ({ path, place: gridPlace(index) }))
      .reduce((best, entry) => {
        const distance = (entry) => Math.hypot(entry.place.x + side / 2 - centre.x, entry.place.y + side / 2 - centre.y)
        return distance(entry) < distance(best) ? entry : best
      })
    const dragFrom = {
      [targets[0][0]]: { x: nearest.place.x + side / 2, y: nearest.place.y + side / 2 },
      empty: centre,
    }
    // The item each target's drag moves: the grid item, the base image.
    const dragPath = { [targets[0][0]]: nearest.path, empty: product.baseImagePath }

    async function drag(from, to, steps) {
      await page.mouse.move(at(from).x, at(from).y)
      await page.mouse.down()
      await page.mouse.move(at(to).x, at(to).y, { steps })
      await page.mouse.up()
    }

    // The stored document once the page has written its last gesture.
    async function settledDocument() {
      let last = ''
      for (let tries = 0; tries < 50; tries++) {
        await page.waitForTimeout(300)
        const text = await app.call('get_product_workspace_snapshot', { productId: product.id })
        if (text === last) return JSON.parse(text)
        last = text
      }
      throw new Error('the stored document kept changing')
    }

    let tracePending = values.trace !== undefined
    async function gesture(name, document) {
      await openFresh(document)
      const traced = tracePending && name === targets[0][0]
      if (traced) {
        tracePending = false
        await opened.browser.startTracing(page, { path: resolve(values.trace), screenshots: false })
      }
      // Past the page's second read of the document, 500 ms after loading.
      await page.waitForTimeout(800)
      const from = dragFrom[name]
      // A click on the item writes the document with it, for the check below.
      await page.mouse.click(at(from).x, at(from).y)
      const before = await settledDocument()
      await page.evaluate(() => {
        if (!PerformanceObserver.supportedEntryTypes.includes('long-animation-frame')) {
          throw new Error('this browser has no long-animation-frame entries')
        }
        const record = { frames: [], long: [], running: true }
        // Frames while the script waits for the stored document are left out.
        const tick = (time) => {
          record.frames.push(record.paused ? null : time)
          if (record.running) requestAnimationFrame(tick)
        }
        requestAnimationFrame(tick)
        record.observer = new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) if (entry.duration > 50) record.long.push(entry.duration)
        })
        record.observer.observe({ type: 'long-animation-frame' })
        window.__benchRecord = record
      })
      await page.mouse.move(at(centre).x, at(centre).y)
      await page.keyboard.down('Control')
      for (let step = 0; step < 15; step++) await page.mouse.wheel(0, 100)
      for (let step = 0; step < 15; step++) await page.mouse.wheel(0, -100)
      await page.keyboard.up('Control')
      for (let step = 0; step < 8; step++) await page.mouse.wheel(0, 60)
      for (let step = 0; step < 8; step++) await page.mouse.wheel(0, -60)
      // The frames so far are the pan and zoom ones.
      const wheelFrames = await page.evaluate(() => window.__benchRecord.frames.length)
      // The wheel script need not bring the view back exactly (the zoom is
      // clamped): the item is dragged from where it now lies.
      await page.evaluate(() => (window.__benchRecord.paused = true))
      const wheeled = await settledDocument()
      await page.evaluate(() => (window.__benchRecord.paused = false))
      const item = wheeled.items.find((entry) => entry.assetPath === dragPath[name])
      const grab = {
        x: (item.x + (side * item.scaleX) / 2) * wheeled.zoomScale + wheeled.viewOffsetX,
        y: (item.y + (side * item.scaleY) / 2) * wheeled.zoomScale + wheeled.viewOffsetY,
      }
      await drag(grab, { x: grab.x + dragBy.x, y: grab.y + dragBy.y }, 30)
      await drag(band.from, band.to, 30)
      await page.waitForTimeout(300)
      if (traced) await opened.browser.stopTracing()
      const record = await page.evaluate(() => {
        const record = window.__benchRecord
        record.running = false
        for (const entry of record.observer.takeRecords()) if (entry.duration > 50) record.long.push(entry.duration)
        record.observer.disconnect()
        return { frames: record.frames, long: record.long }
      })
      // Several selected items show masks, one shows its corner handles.
      const masks = await page.locator('.workspace-selection-mask').count()
      const selected = masks > 0 ? masks : await page.locator('.workspace-handle-tl').count()
      const after = await settledDocument()
      // The item drag shows as exactly one item moved, in view pixels.
      const moved = after.items.filter((item) => {
        const old = before.items.find((entry) => entry.assetPath === item.assetPath)
        return old && (old.x !== item.x || old.y !== item.y)
      })
      if (moved.length !== 1) throw new Error(`${name}: ${moved.length} items moved by the item drag`)
      const old = before.items.find((entry) => entry.assetPath === moved[0].assetPath)
      const shift = { x: (moved[0].x - old.x) * after.zoomScale, y: (moved[0].y - old.y) * after.zoomScale }
      if (Math.abs(shift.x - dragBy.x) > 2 || Math.abs(shift.y - dragBy.y) > 2) {
        throw new Error(`${name}: the dragged item moved by ${JSON.stringify(shift)}`)
      }
      const between = (frames) =>
        frames.slice(1).flatMap((time, index) => (time === null || frames[index] === null ? [] : [time - frames[index]]))
      return {
        intervals: between(record.frames),
        wheelIntervals: between(record.frames.slice(0, wheelFrames)),
        long: record.long,
        selected,
      }
    }

    const frames = new Map(targets.map(([name]) => [name, { intervals: [], wheelIntervals: [], long: [], selected: [] }]))
    for (let run = 0; run < runs; run++) {
      for (const [name, document] of targets) {
        const result = await gesture(name, document)
        frames.get(name).intervals.push(...result.intervals)
        frames.get(name).wheelIntervals.push(...result.wheelIntervals)
        frames.get(name).long.push(...result.long)
        frames.get(name).selected.push(result.selected)
      }
    }

    const [full] = targets[0]
    console.log(`${runs} runs each, targets alternating; ${itemCount} items are 64x64 PNGs on a ${columns}-column grid, ${pitch} px apart`)
    console.log('opening: ms from the click on the library card to the workspace-scene-settled mark, min/median')
    console.log("  (the empty target's figure includes the page's fixed 350 ms wait before marking the base image loaded)")
    for (const [name, { ms, requests }] of opening) {
      console.log(`  ${name.padEnd(10)} ${minMedian(ms)}  (picture requests per opening: ${median(requests)})`)
    }
    console.log(`  ratio ${full} / empty (medians): ${(median(opening.get(full).ms) / median(opening.get('empty').ms)).toFixed(2)}x`)
    console.log('gesture: requestAnimationFrame intervals over the whole script, ms; long-animation-frame entries over 50 ms')
    for (const [name, { intervals, wheelIntervals, long, selected }] of frames) {
      const p50 = percentile(intervals, 0.5).toFixed(1)
      const p95 = percentile(intervals, 0.95).toFixed(1)
      const wheelP95 = percentile(wheelIntervals, 0.95).toFixed(1)
      const longest = long.length ? Math.max(...long).toFixed(0) : '-'
      console.log(
        `  ${name.padEnd(10)} p50 ${p50}  p95 ${p95}  pan and zoom p95 ${wheelP95}  frames ${intervals.length}  long frames ${long.length} in ${runs} scripts (longest ${longest} ms)  band selected ${median(selected)}`,
      )
    }
    const p95 = (name, key = 'intervals') => percentile(frames.get(name)[key], 0.95)
    console.log(`  ratio ${full} / empty (p95 frame interval): ${(p95(full) / p95('empty')).toFixed(2)}x`)
    console.log(`  ratio ${full} / empty (pan and zoom p95): ${(p95(full, 'wheelIntervals') / p95('empty', 'wheelIntervals')).toFixed(2)}x`)
  } finally {
    await closeAll(opened)
  }
}

await main()
