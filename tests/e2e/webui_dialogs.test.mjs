// Dialogs on a laptop-sized window: their actions stay in view, Escape closes
// each of them and the inspiration preview has a close button.
import assert from 'node:assert/strict'
import { after, before, test } from 'node:test'
import { closeAll, openCloudUser } from './served_session.mjs'

const VIEWPORT = { width: 1440, height: 820 }

let opened = {}
let session

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-dialogs-', viewport: VIEWPORT })
  session = opened.session
  await session.page.getByRole('button', { name: '演示用户' }).waitFor()
})

after(() => closeAll(opened))

// The element lies wholly inside the window.
async function inView(locator) {
  const box = await locator.boundingBox()
  assert.ok(box, 'not laid out')
  assert.ok(box.y >= 0 && box.y + box.height <= VIEWPORT.height, `at ${box.y}..${box.y + box.height}`)
}

test('the same-style dialog keeps its actions in view and Escape closes it; the preview closes from its button', async () => {
  const { page } = session
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: 'Inspiration', exact: true }).click()
  const card = page.locator('.inspiration-card').filter({ has: page.getByRole('button', { name: 'Same style', disabled: false }) }).first()
  await card.waitFor()
  await card.getByRole('button', { name: 'Same style' }).click()
  const dialog = page.getByRole('dialog')
  await dialog.waitFor()
  // The form is taller than the window, so the dialog scrolls under its actions.
  assert.ok(await dialog.evaluate((box) => box.scrollHeight > box.clientHeight))
  await inView(dialog.getByRole('button', { name: 'Create task' }))
  await inView(dialog.getByRole('button', { name: 'Cancel' }))
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })

  await card.locator('.inspiration-cover').click()
  await dialog.waitFor()
  await dialog.getByRole('button', { name: 'Close' }).click()
  await dialog.waitFor({ state: 'detached' })
})

test('the task dialog closes on Escape', async () => {
  const { page } = session
  await page.getByRole('navigation', { name: 'Main navigation' }).getByRole('button', { name: '图片' }).click()
  await page.locator('.tool-card').first().click()
  const dialog = page.getByRole('dialog')
  await dialog.waitFor()
  await inView(dialog.locator('.task-dialog-footer button').last())
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
})
