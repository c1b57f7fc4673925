import assert from 'node:assert/strict'
import { mkdtempSync, rmSync, symlinkSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { launchChromium } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'
import { freePort } from './free_port.mjs'
import { startServedApp } from './served_app.mjs'
import { openSignedInPage } from './served_session.mjs'
import { until } from './until.mjs'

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

test('the setup screen downloads the engine from the cloud and the engine becomes ready', async () => {
  const app = await startServedApp(undefined, { CLOUD_API_BASE_URL: cloud.apiBaseUrl, COMFYUI_PORT: String(await freePort()) })
  // The packaged application finds 7zz beside itself.
  symlinkSync('/usr/bin/7zz', join(app.home, 'prefix', 'bin', '7zz'))
  const folder = mkdtempSync(join(tmpdir(), 'velmora-ws-'))
  folders.push(folder)
  assert.equal((await app.call('get_runtime_setup_state')).needsPrompt, true)
  const { context, page } = await openSignedInPage(browser, app, { workspace: join(folder, 'workspace') })
  try {
    const download = page.getByRole('button', { name: 'Download and install local engine' })
    await download.waitFor()
    await download.click()
    await download.waitFor({ state: 'detached', timeout: 120000 })

    const status = await until('the engine ready', async () => {
      const current = await app.call('get_runtime_status')
      return current.state === 'ready' ? current : null
    }, 120)
    assert.equal(status.managed, true)
    assert.equal(status.installMode, 'managed_bundle')
    const setup = await app.call('get_runtime_setup_state')
    assert.equal(setup.installed, true)
    assert.equal(setup.needsPrompt, false)
  } finally {
    await context.close()
    assert.equal(await app.stop(), 0)
  }
})
