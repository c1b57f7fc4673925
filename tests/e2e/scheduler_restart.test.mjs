// The app is killed while its cloud tasks run and started again on the same
// data: every task completes once, charged once.
import assert from 'node:assert/strict'
import { mkdirSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { startCloudFake } from './cloud_fake.mjs'
import { startServedApp } from './served_app.mjs'
import { until } from './until.mjs'

// An 8x8 RGB picture.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAgAAAAICAIAAABLbSncAAAAEUlEQVR42mNoSHDAihiGlgQAMmxIAS0HklwAAAAASUVORK5CYII=',
  'base64',
)
const TASKS = 4

let cloud
let home

before(async () => {
  cloud = await startCloudFake()
  await cloud.control('PUT', 'releases', [])
})

after(async () => {
  await cloud?.stop()
  if (home) rmSync(home, { recursive: true, force: true })
})

test('tasks running when the app is killed complete once after a restart, with one debit each', async () => {
  const env = { CLOUD_API_BASE_URL: cloud.apiBaseUrl }
  const first = await startServedApp(undefined, env)
  home = first.home
  const folder = join(home, 'pictures')
  mkdirSync(folder)
  await fetch(`${new URL(cloud.apiBaseUrl).origin}/__control/files/result.png`, { method: 'PUT', body: PNG })
  // Each task waits at the cloud for a few of its polls, then gives a picture.
  await cloud.control('PUT', 'tasks/plans', {
    '*': { statuses: ['queued', 'running', 'running', 'success'], output: { artifacts: [{ url: '{origin}/files/result.png' }] } },
  })
  const { accessToken } = await cloud.control('POST', 'tokens', {})
  writeFileSync(join(folder, 'cup.png'), PNG)
  const input = { image: join(folder, 'cup.png'), resolution: '1k', count: 1, output_dir: join(folder, 'out') }
  const ids = []
  try {
    for (let i = 0; i < TASKS; i += 1) {
      const created = await until('the catalog', () =>
        first.call('create_task', { productType: 'cloud.product_main_image', input, accessToken }).catch(() => null),
      )
      ids.push(created.id)
    }
    // Every task is at the cloud and none finished: the app dies.
    await until('the submissions', async () => (await cloud.control('GET', 'tasks')).length === TASKS)
    for (const id of ids) assert.equal((await first.call('get_task', { taskId: id })).status, 'running')
  } finally {
    await first.kill()
  }

  const second = await startServedApp(undefined, env, { home })
  try {
    await until('every task to succeed', async () => {
      const tasks = await Promise.all(ids.map((taskId) => second.call('get_task', { taskId })))
      assert.deepEqual(tasks.filter((task) => task.status === 'failed').map((task) => task.error), [])
      return tasks.every((task) => task.status === 'success')
    })
    const sent = (await cloud.control('GET', 'tasks')).map((task) => task.clientTaskId).sort()
    assert.deepEqual(sent, [...ids].sort())
    const ledger = await cloud.control('GET', 'points/ledger')
    assert.deepEqual(ledger.map((charge) => charge.clientTaskId).sort(), [...ids].sort())
    for (const charge of ledger) {
      assert.equal(charge.debits, 1, charge.clientTaskId)
      assert.equal(charge.refunded, false, charge.clientTaskId)
    }
    assert.equal(readdirSync(join(folder, 'out')).length, TASKS)
  } finally {
    assert.equal(await second.stop(), 0)
    home = undefined
  }
})
