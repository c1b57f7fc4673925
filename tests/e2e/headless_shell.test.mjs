import assert from 'node:assert/strict'
import { writeFileSync } from 'node:fs'
import { createServer } from 'node:http'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium, newContext, newPage } from './browser.mjs'
import { startServedApp } from './served_app.mjs'

let app
let browser

before(async () => {
  app = await startServedApp()
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  const code = await app?.stop()
  assert.equal(code, 0)
})

test('the page loads and reaches the backend through its IPC layer', async () => {
  const page = await newPage(browser)
  // At start the page reports its language through its own IPC layer.
  const localeCall = page.waitForRequest((request) => request.url().endsWith('/ipc/set_app_locale'))
  await page.goto(app.startUrl)
  assert.equal(new URL(page.url()).pathname, '/')
  const reported = await (await localeCall).response()
  assert.equal(reported.status(), 200)
  assert.match(await reported.json(), /^(zh-CN|zh-TW|en|es|pt|ja-JP|fr)$/)
  await page.locator('#root > *').first().waitFor()

  const answers = await page.evaluate(async () => {
    const call = async (name, args) => {
      const response = await fetch(`/ipc/${name}`, { method: 'POST', body: JSON.stringify(args) })
      return { status: response.status, body: await response.json() }
    }
    return {
      locale: await call('set_app_locale', { locale: 'English' }),
      missing: await call('Get_Task', {}),
      invalid: await call('get_task', {}),
    }
  })
  assert.deepEqual(answers.locale, { status: 200, body: 'en' })
  assert.deepEqual(answers.missing, { status: 400, body: 'Command Get_Task not found' })
  assert.equal(answers.invalid.body, 'invalid args `payload` for command `get_task`: command get_task missing required key payload')
  await page.close()
})

test('a browser without the secret is refused', async () => {
  const context = await newContext(browser)
  const page = await context.newPage()
  const response = await page.goto(`${app.origin}/`)
  assert.equal(response.status(), 403)
  const ipc = await page.evaluate(async () => (await fetch('/ipc/get_app_locale', { method: 'POST', body: '{}' })).status)
  assert.equal(ipc, 403)
  await context.close()
})

// A 1 x 1 PNG.
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

// The natural width of the picture at `source` as the page loads it, or 'error'.
const loadPicture = (page, source) =>
  page.evaluate(
    (src) =>
      new Promise((resolve) => {
        const picture = new Image()
        picture.onload = () => resolve(picture.naturalWidth)
        picture.onerror = () => resolve('error')
        picture.src = src
      }),
    source,
  )

test('a page of another loopback origin cannot load a local file the app page can', async () => {
  const path = join(app.home, 'private.png')
  writeFileSync(path, PIXEL)
  const source = `${app.origin}/asset/${encodeURIComponent(path)}`
  // The same site as the app (loopback, another port), so the browser sends the cookie along.
  const other = createServer((request, response) => response.end('<!doctype html><title>other</title>'))
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve))
  const context = await browser.newContext()
  try {
    const page = await context.newPage()
    await page.goto(app.startUrl)
    assert.equal(await loadPicture(page, source), 1)
    const foreign = await context.newPage()
    await foreign.goto(`http://127.0.0.1:${other.address().port}/`)
    assert.equal(await loadPicture(foreign, source), 'error')
    assert.equal(await loadPicture(page, source), 1)
  } finally {
    await context.close()
    other.close()
  }
})
