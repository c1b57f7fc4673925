import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { startHarness } from './harness/vite_harness.mjs'
import { startServedApp } from './served_app.mjs'

let cloud
let browser
const folders = []

before(async () => {
  cloud = await startCloudFake()
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await cloud?.stop()
  for (const folder of folders) rmSync(folder, { recursive: true, force: true })
})

const release = (overrides) => ({
  id: 'rel_1',
  version: '99.0.0',
  platform: 'LINUX_X64',
  publishedAt: Date.UTC(2026, 0, 2, 3, 4),
  releaseNotesHtml: '<p>Faster exports</p><script>window.notesRan = true</script>',
  enabled: true,
  forceUpdate: false,
  downloadUrl: 'https://example.test/download',
  createdAt: 0,
  updatedAt: 0,
  ...overrides,
})

// Set E2E_SCREENSHOTS to a folder to keep a picture of every screen.
async function snap(page, name) {
  const folder = process.env.E2E_SCREENSHOTS
  if (!folder) return
  mkdirSync(folder, { recursive: true })
  await page.screenshot({ path: join(folder, `${name}.png`) })
}

// A fresh backend and page per run, so that each one starts without a workspace.
async function walkToWorkspace(locale, labels) {
  const app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  const harness = await startHarness(app, { env: { VITE_API_BASE_URL: cloud.apiBaseUrl } })
  const context = await browser.newContext()
  await context.addInitScript((code) => localStorage.setItem('velmora-app-locale', code), locale)
  const page = await context.newPage()
  await page.goto(harness.url('app.html'))
  const signIn = page.getByRole('button', { name: labels.signIn })
  await signIn.waitFor()
  await snap(page, `${locale}-1-login`)
  // The login page opens in a new window; loading it confirms the session, as the user would.
  const popup = context.waitForEvent('page')
  await signIn.click()
  await (await popup).waitForLoadState()
  const folder = mkdtempSync(join(tmpdir(), 'velmora-ws-'))
  folders.push(folder)
  await page.locator('#workspace-path').waitFor({ timeout: 20000 })
  await snap(page, `${locale}-2-workspace`)
  await page.locator('#workspace-path').fill(join(folder, 'workspace'))
  await page.getByRole('button', { name: labels.useFolder }).click()
  return {
    page,
    async close() {
      await context.close()
      await harness.stop()
      assert.equal(await app.stop(), 0)
    },
  }
}

test('a forced update cannot be dismissed after signing in through the browser', async () => {
  await cloud.control('PUT', 'releases', [release({ forceUpdate: true })])
  const run = await walkToWorkspace('en', {
    signIn: 'Sign in',
    useFolder: 'Use this folder',
  })
  const { page } = run
  const dialog = page.getByRole('dialog')
  await dialog.getByText('Update required').waitFor()
  assert.equal(await dialog.getByText('Faster exports').count(), 1)
  assert.equal(await page.evaluate(() => window.notesRan), undefined)
  assert.equal(await dialog.getByRole('button', { name: 'Not now' }).count(), 0)
  await page.keyboard.press('Escape')
  await page.mouse.click(5, 5)
  await snap(page, 'en-3-forced-update')
  assert.equal(await dialog.isVisible(), true)
  await run.close()
})

test('an optional update closes and the home shell shows the profile, in Chinese', async () => {
  await cloud.control('PUT', 'releases', [release({ forceUpdate: false })])
  const run = await walkToWorkspace('zh-CN', { signIn: '点击登录', useFolder: '使用此目录' })
  const { page } = run
  const dialog = page.getByRole('dialog')
  await dialog.getByText('发现新版本').waitFor()
  await snap(page, 'zh-CN-3-update')
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'detached' })
  await page.getByRole('button', { name: '演示用户' }).waitFor()
  await page.getByTestId('points-balance').getByText('1,000').waitFor()
  await page.getByTestId('points-balance').hover()
  await page.getByText('充值积分').waitFor()
  await snap(page, 'zh-CN-4-home')
  await run.close()
})
