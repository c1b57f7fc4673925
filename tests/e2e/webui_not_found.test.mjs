// An address the served page does not know: the frame stays, "not found"
// shows in it, and its link leads home at the home address.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { closeAll, openCloudUser } from './served_session.mjs'

let opened = {}

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-not-found-' })
  await opened.session.page.getByRole('navigation', { name: 'Main navigation' }).waitFor()
})

after(() => closeAll(opened))

test('a typed unknown address shows not found in the frame, and its link leads home', async () => {
  const { page } = opened.session
  await page.goto(`${opened.app.origin}/no/such/page`)
  const main = page.locator('main')
  await main.getByRole('heading', { name: 'Page not found' }).waitFor()
  assert.equal(await page.getByRole('button', { name: 'Upload a product image to create a product' }).count(), 0)
  await page.getByRole('navigation', { name: 'Main navigation' }).waitFor()

  await main.getByRole('link', { name: 'Back to home' }).click()
  await page.getByRole('button', { name: 'Upload a product image to create a product' }).waitFor()
  assert.equal(new URL(page.url()).pathname, '/')
  assert.equal(await main.getByRole('heading', { name: 'Page not found' }).count(), 0)

  // The home address loads home again.
  await page.reload()
  await page.getByRole('button', { name: 'Upload a product image to create a product' }).waitFor()
})
