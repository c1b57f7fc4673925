// An address the served page does not know: the frame stays, "not found"
// shows in it, and its link leads home at the home address.
import assert from 'node:assert/strict'
import { mkdtempSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { closeAll, openSignedInPage } from './served_session.mjs'

let cloud
let app
let browser
let folder
let session

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
  app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  // A user of cloud products only: the local engine's setup is skipped.
  await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  browser = await launchChromium()
  folder = mkdtempSync(join(tmpdir(), 'velmora-not-found-'))
  session = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
  await session.page.getByRole('navigation', { name: 'Main navigation' }).waitFor({ timeout: 20000 })
})

after(() => closeAll({ session, browser, app, cloud, folder }))

test('a typed unknown address shows not found in the frame, and its link leads home', async () => {
  const { page } = session
  await page.goto(`${app.origin}/no/such/page`)
  const main = page.locator('main')
  await main.getByRole('heading', { name: 'Page not found' }).waitFor({ timeout: 20000 })
  assert.equal(await page.getByRole('button', { name: 'Upload a product image to create a product' }).count(), 0)
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()

  await main.getByRole('link', { name: 'Back to home' }).click()
  await page.getByRole('button', { name: 'Upload a product image to create a product' }).waitFor()
  assert.equal(new URL(page.url()).pathname, '/')
  assert.equal(await main.getByRole('heading', { name: 'Page not found' }).count(), 0)

  // The home address loads home again.
  await page.reload()
  await page.getByRole('button', { name: 'Upload a product image to create a product' }).waitFor({ timeout: 20000 })
})
