// First paint of the built web UI: the headless shell serving its embedded
// bundle against a bare static server handing out the same files, in one run.
// Also prints the gzip size of what the first page loads before it can render.
//
//   node bench/webui_first_paint.mjs [--dist DIR] [--binary PATH] [--runs N]
//
// --dist defaults to build/webui/dist (the files the binary embeds); without a
// binary (--binary, VELMORA_BINARY or build/src/velmora-ai) only the bare
// server is measured. Node resolves playwright-core from tests/e2e.
import { existsSync, readFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { parseArgs } from 'node:util'
import { gzipSync } from 'node:zlib'
import { launchChromium } from '../tests/e2e/browser.mjs'
import { startServedApp } from '../tests/e2e/served_app.mjs'

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..')
const { values } = parseArgs({
  options: {
    dist: { type: 'string', default: join(root, 'build/webui/dist') },
    binary: { type: 'string', default: process.env.VELMORA_BINARY ?? join(root, 'build/src/velmora-ai') },
    runs: { type: 'string', default: '15' },
  },
})
const runs = Number(values.runs)

const mimeTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
}

// Reads each file per request, as a server without a cache would.
function startStaticServer(dist) {
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://localhost').pathname
    const file = normalize(join(dist, path === '/' ? 'index.html' : decodeURIComponent(path)))
    if (!file.startsWith(dist) || !existsSync(file)) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'Content-Type': mimeTypes[extname(file)] ?? 'application/octet-stream' })
    response.end(readFileSync(file))
  })
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () =>
      done({ url: `http://127.0.0.1:${server.address().port}/`, stop: () => new Promise((closed) => server.close(closed)) }),
    )
  })
}

// The entry script and the chunks index.html preloads with it.
function firstPageScripts(dist) {
  const html = readFileSync(join(dist, 'index.html'), 'utf8')
  const entry = [...html.matchAll(/<script[^>]+src="\/([^"]+\.js)"/g)].map((match) => match[1])
  const preloaded = [...html.matchAll(/<link rel="modulepreload"[^>]+href="\/([^"]+\.js)"/g)].map((match) => match[1])
  const gzipKb = (files) => files.reduce((sum, file) => sum + gzipSync(readFileSync(join(dist, file))).length, 0) / 1000
  return { entryKb: gzipKb(entry), withPreloadsKb: gzipKb([...entry, ...preloaded]) }
}

// Milliseconds from navigation to the first contentful paint and to the first
// screen in #root, in a fresh context (empty cache) each time.
async function measureOnce(browser, url) {
  const context = await browser.newContext()
  const page = await context.newPage()
  await page.goto(url, { waitUntil: 'commit' })
  await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0, null, { timeout: 30000 })
  const figures = await page.evaluate(async () => {
    const screen = performance.now()
    const paint = await new Promise((done) => {
      const timer = setTimeout(() => done(Number.NaN), 5000)
      new PerformanceObserver((list) => {
        const entry = list.getEntriesByName('first-contentful-paint')[0]
        if (!entry) return
        clearTimeout(timer)
        done(entry.startTime)
      }).observe({ type: 'paint', buffered: true })
    })
    return { paint, screen }
  })
  await context.close()
  return figures
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)]
const summary = (list) => `${Math.min(...list).toFixed(1)}/${median(list).toFixed(1)}`

async function main() {
  const dist = resolve(values.dist)
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`no built web UI in ${dist}`)
  const sizes = firstPageScripts(dist)
  console.log(`entry script ${sizes.entryKb.toFixed(2)} kB gzip; with preloaded chunks ${sizes.withPreloadsKb.toFixed(2)} kB`)

  const targets = [['static server', await startStaticServer(dist)]]
  if (existsSync(values.binary)) {
    const app = await startServedApp(values.binary)
    targets.push(['served app', { url: app.startUrl, stop: () => app.stop() }])
  } else {
    console.log(`no binary at ${values.binary}: the served app is not measured`)
  }
  const browser = await launchChromium()
  const results = new Map(targets.map(([name]) => [name, { paint: [], screen: [] }]))
  try {
    // One warm-up each, then the targets take turns so drift hits both alike.
    for (const [, target] of targets) await measureOnce(browser, target.url)
    for (let run = 0; run < runs; run++) {
      for (const [name, target] of targets) {
        const figures = await measureOnce(browser, target.url)
        results.get(name).paint.push(figures.paint)
        results.get(name).screen.push(figures.screen)
      }
    }
  } finally {
    await browser.close()
    for (const [, target] of targets) await target.stop()
  }

  console.log(`${runs} runs, min/median ms`)
  for (const [name, { paint, screen }] of results) console.log(`${name.padEnd(14)} first paint ${summary(paint)}  first screen ${summary(screen)}`)
  const app = results.get('served app')
  if (app) {
    const base = results.get('static server')
    const ratio = (key) => (median(app[key]) / median(base[key])).toFixed(2)
    console.log(`ratio served app / static server (medians): first paint ${ratio('paint')}x, first screen ${ratio('screen')}x`)
  }
}

await main()
