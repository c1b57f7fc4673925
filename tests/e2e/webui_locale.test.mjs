import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { launchChromium, newContext } from './browser.mjs'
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

// The page reports its language once at start; wait until the backend holds it.
function waitForBackendLocale(page, code) {
  return page.waitForFunction(
    async (expected) => (await (await fetch('/ipc/get_app_locale', { method: 'POST', body: '{}' })).json()) === expected,
    code,
    { polling: 100 },
  )
}

test('a stored language starts the page in it and is reported to the backend', async () => {
  const context = await newContext(browser)
  const page = await context.newPage()
  // The secret cookie comes with the start URL; the stored choice before any script runs.
  await page.addInitScript(() => localStorage.setItem('velmora-app-locale', 'ja-JP'))
  await page.goto(app.startUrl)
  await page.getByRole('heading', { name: 'ZELQUOR' }).waitFor()
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'ja-JP')
  await waitForBackendLocale(page, 'ja-JP')
  await context.close()
})

test('with nothing stored the page starts in English whatever the browser language', async () => {
  const context = await newContext(browser, { locale: 'zh-HK' })
  const page = await context.newPage()
  await page.goto(app.startUrl)
  await page.getByRole('heading', { name: 'ZELQUOR' }).waitFor()
  assert.equal(await page.evaluate(() => document.documentElement.lang), 'en')
  await waitForBackendLocale(page, 'en')
  await context.close()
})

// Widths of ten apostrophes (U+2019) in the page's own font, in the CJK font
// and in the Latin default, on the page started in `locale`.
async function apostropheWidths(locale) {
  const context = await newContext(browser)
  const page = await context.newPage()
  await page.addInitScript((code) => localStorage.setItem('velmora-app-locale', code), locale)
  await page.goto(app.startUrl)
  await page.getByRole('heading', { name: 'ZELQUOR' }).waitFor()
  const widths = await page.evaluate(() => {
    const width = (family) => {
      const probe = document.createElement('span')
      probe.textContent = '\u2019'.repeat(10)
      probe.style.fontSize = '40px'
      if (family) probe.style.fontFamily = family
      document.body.append(probe)
      const result = probe.getBoundingClientRect().width
      probe.remove()
      return result
    }
    return { page: width(''), cjk: width("'Noto Sans CJK SC'"), latin: width('sans-serif') }
  })
  await context.close()
  return widths
}

test('the apostrophe comes from a Latin font in French and from the CJK font in Chinese', async (t) => {
  const french = await apostropheWidths('fr')
  if (french.cjk === french.latin) return t.skip('no CJK font with its own apostrophe is installed')
  assert.ok(french.page < french.cjk, JSON.stringify(french))
  const chinese = await apostropheWidths('zh-CN')
  assert.equal(chinese.page, chinese.cjk)
})
