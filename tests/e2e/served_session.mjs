// A signed-in user on the served application's own page: the browser sign-in
// through the fake cloud, the typed workspace folder, answers in place of the
// native file dialog and of commands the backend does not offer yet, and
// screenshots.
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'

// Signs in on `app`'s page in a new context and sets `workspace` as the
// workspace folder; the page is left at whatever follows (update offer or home).
export async function openSignedInPage(browser, app, { workspace, locale = 'en', prepare = async () => {} }) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } })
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
  await page.locator('#workspace-path').waitFor({ timeout: 20000 })
  await page.locator('#workspace-path').fill(workspace)
  await page.getByRole('button', { name: 'Use this folder' }).click()
  return { context, page }
}

// The served page has no native file dialog; each call of it gets the next
// queued answer (paths, or null for a cancelled dialog) and its options are kept.
export async function answerFileDialogs(page) {
  const answers = []
  const asked = []
  await page.route('**/ipc/shell/open_dialog', async (route) => {
    asked.push(JSON.parse(route.request().postData() ?? '{}'))
    await route.fulfill({ json: answers.length > 0 ? answers.shift() : null })
  })
  return {
    asked,
    answerNext(paths) {
      answers.push(paths)
    },
  }
}

// Answers `command` with `answer(payload)` for as long as the backend refuses
// it as not available yet; the backend's own answers pass through, and so
// does the refusal when `answer` gives undefined.
export async function standInWhileUnavailable(page, command, answer) {
  await page.route(`**/ipc/${command}`, async (route) => {
    const response = await route.fetch()
    const unavailable = !response.ok() && (await response.text()).endsWith('is not available yet"')
    const given = unavailable ? answer(JSON.parse(route.request().postData() ?? '{}').payload) : undefined
    await route.fulfill(given === undefined ? { response } : { json: given })
  })
}

// Set E2E_SCREENSHOTS to a folder to keep a picture of every screen.
export async function snap(page, name) {
  const folder = process.env.E2E_SCREENSHOTS
  if (!folder) return
  mkdirSync(folder, { recursive: true })
  await page.screenshot({ path: join(folder, `${name}.png`) })
}
