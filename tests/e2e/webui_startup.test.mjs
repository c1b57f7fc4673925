import assert from 'node:assert/strict'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium, newContext } from './browser.mjs'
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
async function walkToWorkspace(locale, labels, { engine = false } = {}) {
  const app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl })
  // Without the engine's screens the user is one of cloud products only.
  if (!engine) await app.call('set_runtime_setup_skipped', undefined, { skipped: true })
  const harness = await startHarness(app, { env: { VITE_API_BASE_URL: cloud.apiBaseUrl } })
  const context = await newContext(browser, { viewport: { width: 1440, height: 820 } })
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
  await page.locator('#workspace-path').waitFor()
  await snap(page, `${locale}-2-workspace`)
  await page.locator('#workspace-path').fill(join(folder, 'workspace'))
  await page.getByRole('button', { name: labels.useFolder }).click()
  return {
    app,
    folder,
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

const walks = [
  {
    locale: 'en',
    labels: { signIn: 'Sign in', useFolder: 'Use this folder', skip: 'Skip — cloud features only' },
    texts: { tasks: 'Tasks', recent: 'Recent tasks', running: 'Running', inspiration: 'Inspiration' },
  },
  {
    locale: 'zh-CN',
    labels: { signIn: '点击登录', useFolder: '使用此目录', skip: '跳过，仅使用云端功能' },
    texts: { tasks: '任务中心', recent: '最近任务', running: '执行中', inspiration: '灵感' },
  },
]

for (const { locale, labels, texts } of walks) {
  test(`${locale}: engine setup is skipped, then the dashboard shows the tasks and the inspiration page its gallery`, async () => {
    await cloud.control('PUT', 'releases', [])
    const run = await walkToWorkspace(locale, labels, { engine: true })
    const { app, folder, page } = run

    const skip = page.getByRole('button', { name: labels.skip })
    await skip.waitFor()
    await snap(page, `${locale}-5-engine-setup`)
    await skip.click()
    await page.getByRole('button', { name: '演示用户' }).waitFor()
    const setup = await app.call('get_runtime_setup_state')
    assert.deepEqual([setup.needsPrompt, setup.skipped], [false, true])
    assert.equal((await app.call('get_runtime_status')).state, 'skipped')

    // Two tasks created behind the UI's back reach the task centre on the next
    // poll; the workers submit them and the cloud keeps them waiting, so both run.
    await cloud.control('PUT', 'tasks/plans', { '*': { statuses: ['queued'] } })
    const { accessToken } = await cloud.control('POST', 'tokens', {})
    const image = join(folder, 'cup.png')
    writeFileSync(image, Buffer.from('89504e470d0a1a0a', 'hex'))
    const input = { image, resolution: '1k', count: 1, output_dir: '0' }
    for (let i = 0; i < 2; i += 1) await app.call('create_task', { productType: 'cloud.product_main_image', input, accessToken })
    const badge = page.locator('.task-center-badge')
    await badge.filter({ hasText: /^2$/ }).waitFor()
    await page.getByRole('button', { name: texts.tasks }).hover()
    await page.getByText(texts.recent, { exact: true }).first().waitFor()
    const items = page.locator('.task-center-item')
    assert.equal(await items.count(), 2)
    await items.filter({ hasText: texts.running }).nth(1).waitFor()
    await snap(page, `${locale}-6-home-dashboard`)
    await page.mouse.move(700, 600)

    await page.getByRole('button', { name: texts.inspiration, exact: true }).click()
    await page.locator('.inspiration-card').first().waitFor()
    assert.ok((await page.locator('.inspiration-card').count()) > 1)
    // The covers are the fake cloud's pictures, loaded across origins.
    await page.waitForFunction(() => {
      const covers = [...document.querySelectorAll('.inspiration-card img')]
      return covers.length > 1 && covers.every((img) => img.complete && img.naturalWidth > 0)
    })
    await snap(page, `${locale}-7-inspiration`)
    await run.close()
  })
}
