// The signed-in session lives in the shell's secure store: a restarted
// application signs the user in again without the browser, and the record
// never reaches the page's local storage or any plain file of the app.
import assert from 'node:assert/strict'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join, relative } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium, newContext } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'

let cloud
let browser
let dataHome

before(async () => {
  cloud = await startCloudFake()
  browser = await launchChromium()
  dataHome = mkdtempSync(join(tmpdir(), 'velmora-session-'))
})

after(async () => {
  await browser?.close()
  await cloud?.stop()
  rmSync(dataHome, { recursive: true, force: true })
})

function filesUnder(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name))
}

// The bundle is built without a cloud address, so the page asks the backend for it.
async function openApp() {
  const app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl, XDG_DATA_HOME: dataHome })
  const context = await newContext(browser)
  await context.addInitScript(() => localStorage.setItem('velmora-app-locale', 'en'))
  const page = await context.newPage()
  await page.goto(app.startUrl)
  return { app, context, page }
}

test('a browser sign-in is kept in the secure store and restored after a restart', async () => {
  const first = await openApp()
  const signIn = first.page.getByRole('button', { name: 'Sign in' })
  await signIn.waitFor()
  // Loading the login page in the browser confirms the session, as the user would.
  const popup = first.context.waitForEvent('page')
  await signIn.click()
  await (await popup).waitForLoadState()
  await first.page.locator('#workspace-path').waitFor()
  const pageStorage = await first.page.evaluate(() => JSON.stringify({ ...localStorage }))
  assert.doesNotMatch(pageStorage, /vlmat\./)
  await first.context.close()
  assert.equal(await first.app.stop(), 0)

  const secretsFolder = join(dataHome, 'com.velmora.ai', '.local', 'secrets')
  const tokenHolders = filesUnder(dataHome).filter((path) => readFileSync(path, 'latin1').includes('vlmat.'))
  assert.deepEqual(
    tokenHolders.map((path) => relative(secretsFolder, path).includes('/')),
    [false],
    `only one entry of the secrets folder holds the token: ${tokenHolders}`,
  )

  const second = await openApp()
  await second.page.locator('#workspace-path').waitFor()
  assert.equal(await second.page.getByRole('button', { name: 'Sign in' }).count(), 0)
  const profileReads = (await cloud.control('GET', 'requests')).filter((entry) => entry.path === '/api/users/me')
  assert.match(profileReads.at(-1).headers.authorization, /^Bearer vlmat\./)
  await second.context.close()
  assert.equal(await second.app.stop(), 0)
})
