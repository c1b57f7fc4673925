import { chromium } from 'playwright-core'
import { WAIT_SECONDS } from './until.mjs'

// Debian's Chromium, headless, with the flags that keep it off the network.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
}

// A context of `browser` whose waits (locators, navigations, events) last as
// long as the `until` helper's.
export async function newContext(browser, options) {
  const context = await browser.newContext(options)
  context.setDefaultTimeout(WAIT_SECONDS * 1000)
  return context
}

// A page in a context of its own, as `browser.newPage` gives, with the same waits.
export async function newPage(browser, options) {
  const page = await browser.newPage(options)
  page.context().setDefaultTimeout(WAIT_SECONDS * 1000)
  return page
}
