// A signed-in user on the served application's own page: the browser sign-in
// through the fake cloud, the typed workspace folder, files chosen through the
// in-page chooser, and screenshots.
import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, join } from 'node:path'
import { launchChromium, newContext } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { until } from './until.mjs'

// Signs in on `app`'s page in a new context and sets `workspace` as the
// workspace folder, returning once it is stored; the page is left at whatever
// follows (update offer or home).
export async function openSignedInPage(
  browser,
  app,
  { workspace, locale = 'en', viewport = { width: 1440, height: 900 }, prepare = async () => {} },
) {
  const context = await newContext(browser, { viewport })
  await context.addInitScript((code) => localStorage.setItem('velmora-app-locale', code), locale)
  const page = await context.newPage()
  await prepare(page)
  await page.goto(app.startUrl)
  const signIn = page.getByRole('button', { name: 'Sign in' })
  await signIn.waitFor()
  // Loading the login page in its window confirms the session, as the user
  // would; closing it again keeps the app's page in front, where it renders.
  const popup = context.waitForEvent('page')
  await signIn.click()
  const login = await popup
  await login.waitForLoadState()
  await login.close()
  await page.locator('#workspace-path').waitFor()
  await page.locator('#workspace-path').fill(workspace)
  await page.getByRole('button', { name: 'Use this folder' }).click()
  // The setup screen goes once the backend has stored the folder; commands
  // that need a workspace are refused until then.
  await page.locator('#workspace-path').waitFor({ state: 'detached' })
  return { context, page }
}

// A user of cloud products only, signed in on a fresh served application
// against the fake cloud with no release on offer: the local engine's setup is
// skipped and the workspace lies in a new folder named from `prefix`. With
// `website` the fake also serves the website's pages, as in a demo run. The
// result goes to `closeAll`; what was opened is closed again if a step fails.
export async function openCloudUser({ prefix, viewport, website = false }) {
  const opened = {}
  try {
    opened.cloud = await startCloudFake()
    await opened.cloud.control('PUT', 'releases', [])
    const env = { CLOUD_API_BASE_URL: opened.cloud.apiBaseUrl }
    if (website) env.WEBSITE_BASE_URL = new URL(opened.cloud.apiBaseUrl).origin
    opened.app = await startServedApp(undefined, env)
    await opened.app.call('set_runtime_setup_skipped', undefined, { skipped: true })
    opened.browser = await launchChromium()
    opened.folder = mkdtempSync(join(tmpdir(), prefix))
    opened.session = await openSignedInPage(opened.browser, opened.app, { workspace: join(opened.folder, 'workspace'), viewport })
    return opened
  } catch (failure) {
    await closeAll(opened).catch(() => undefined)
    throw failure
  }
}

// A workspace document holding the one picture at `path`, unscaled at (x, y).
export function singlePictureDocument(path, { x = 100, y = 160 } = {}) {
  return {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: [{ assetPath: path, assetName: basename(path), mediaType: 'image', x, y, scaleX: 1, scaleY: 1 }],
  }
}

// The workspace saves of each page that have not been answered yet.
const unansweredSaves = new WeakMap()

function trackWorkspaceSaves(page) {
  if (unansweredSaves.has(page)) return unansweredSaves.get(page)
  const pending = new Set()
  const isSave = (request) => new URL(request.url()).pathname === '/ipc/save_product_workspace_snapshot'
  page.on('request', (request) => isSave(request) && pending.add(request))
  page.on('requestfinished', (request) => pending.delete(request))
  page.on('requestfailed', (request) => pending.delete(request))
  unansweredSaves.set(page, pending)
  return pending
}

// Stores `document` as the workspace of `productId` and opens that workspace
// from the product library, leaving an open workspace first; returns when the
// canvas has loaded the document. Works in English and in Chinese.
export async function openProductWorkspace(page, app, productId, document) {
  const pending = trackWorkspaceSaves(page)
  const canvas = page.getByTestId('workspace-canvas')
  if (await canvas.count()) {
    await page.getByRole('button', { name: /^(Back to home|返回首页)$/ }).click()
    await canvas.waitFor({ state: 'detached' })
  }
  // The click on the back button writes the page's own scene; the last write
  // wins, so that save is answered before the document is stored.
  await until('the workspace saves of the page to be answered', () => pending.size === 0)
  await app.call('save_product_workspace_snapshot', { productId, snapshotJson: JSON.stringify(document) })
  const nav = page.getByRole('navigation', { name: /^(Main navigation|主导航)$/ })
  await nav.getByRole('button', { name: /^(Products|商品库)$/ }).click()
  await page.locator(`.library-card[data-product-id="${productId}"]`).click()
  await canvas.and(page.locator('[data-loaded="true"]')).waitFor()
}

// Closes what a test file opened; the application must end with status 0.
export async function closeAll({ session, browser, app, cloud, folder }) {
  await session?.context.close()
  await browser?.close()
  assert.equal(await app?.stop(), 0)
  await cloud?.stop()
  if (folder) rmSync(folder, { recursive: true, force: true })
}

// The in-page chooser that the served page shows in place of the native
// dialog: opens `folder` by its typed path, picks `names` (none in a folder
// dialog) and confirms. `beforeChoosing` runs with the chooser filled in.
export async function chooseInPage(page, { folder, names = [], beforeChoosing = async () => {} }) {
  const chooser = page.locator('.file-chooser')
  await chooser.waitFor()
  const path = chooser.locator('.file-chooser-path input')
  await path.fill(folder)
  await path.press('Enter')
  await chooser.getByRole('list', { name: folder }).waitFor()
  for (const name of names) await chooser.locator('.file-chooser-entry', { hasText: name }).click()
  await beforeChoosing(chooser)
  await chooser.locator('.dialog-actions .button-primary').click()
  await chooser.waitFor({ state: 'detached' })
}

// Set E2E_SCREENSHOTS to a folder to keep a picture of every screen.
export async function snap(page, name) {
  const folder = process.env.E2E_SCREENSHOTS
  if (!folder) return
  mkdirSync(folder, { recursive: true })
  await page.screenshot({ path: join(folder, `${name}.png`) })
}

// Opens the workspace of `productId` with `picture` alone on the canvas,
// selects it and clicks `entry` in the `menu` submenu of its context menu.
export async function openPictureMenuEntry(page, app, productId, picture, { menu, entry }) {
  const document = {
    zoomScale: 1,
    viewOffsetX: 0,
    viewOffsetY: 0,
    items: [{ assetPath: picture, assetName: basename(picture), mediaType: 'image', x: 100, y: 160, scaleX: 1, scaleY: 1 }],
  }
  await openProductWorkspace(page, app, productId, document)
  const box = await page.getByTestId('workspace-canvas').boundingBox()
  await page.mouse.click(box.x + 200, box.y + 260)
  await page.mouse.click(box.x + 200, box.y + 260, { button: 'right' })
  await page.getByRole('menuitem', { name: menu }).hover()
  await page.getByRole('menuitem', { name: entry }).click()
}
