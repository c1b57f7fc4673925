// The fake cloud admits the application's own origins to its API, preflights
// included, and no other page.
import assert from 'node:assert/strict'
import { request } from 'node:http'
import { after, before, test } from 'node:test'
import { launchChromium, newPage } from './browser.mjs'
import { startCloudFake } from './cloud_fake.mjs'

let cloud
let browser

before(async () => {
  cloud = await startCloudFake()
  browser = await launchChromium()
})

after(async () => {
  await browser?.close()
  await cloud?.stop()
})

// One raw request, so that Origin is sent exactly as given.
function send(method, path, headers) {
  const url = new URL(`${cloud.apiBaseUrl}${path}`)
  return new Promise((resolve, reject) => {
    const outgoing = request(url, { method, headers }, (reply) => {
      reply.resume()
      reply.on('end', () => resolve(reply))
    })
    outgoing.on('error', reject)
    outgoing.end()
  })
}

const preflight = (origin) => ({
  Origin: origin,
  'Access-Control-Request-Method': 'GET',
  'Access-Control-Request-Headers': 'authorization, x-locale',
})

test('a preflight from each application origin is allowed for that origin', async () => {
  for (const origin of ['app://localhost', 'http://127.0.0.1:43117', 'http://localhost:5173']) {
    for (const path of ['/users/me', '/auth/client-login/sessions', '/auth/client-login/sessions/cls_1']) {
      const reply = await send('OPTIONS', path, preflight(origin))
      assert.equal(reply.statusCode, 204)
      assert.equal(reply.headers['access-control-allow-origin'], origin)
      assert.match(reply.headers['access-control-allow-headers'], /Authorization/)
      assert.match(reply.headers['access-control-allow-headers'], /x-locale/)
    }
  }
  const profile = await send('GET', '/users/me', { Origin: 'app://localhost' })
  assert.equal(profile.statusCode, 401)
  assert.equal(profile.headers['access-control-allow-origin'], 'app://localhost')
})

test('other origins get no allow-origin', async () => {
  for (const origin of ['https://evil.example', 'http://127.0.0.1.evil.example:80', 'app://localhost.evil', 'null']) {
    const reply = await send('OPTIONS', '/users/me', preflight(origin))
    assert.equal(reply.headers['access-control-allow-origin'], undefined, origin)
    assert.equal((await send('GET', '/users/me', { Origin: origin })).headers['access-control-allow-origin'], undefined)
  }
})

test('a browser page on a loopback origin reads the profile across origins, an opaque page cannot', async () => {
  const { accessToken } = await cloud.control('POST', 'tokens', {})
  const page = await newPage(browser)
  // The login page of the fake stands in for the served app: another loopback origin than the API's.
  const apiPort = new URL(cloud.apiBaseUrl).port
  await page.goto(`http://localhost:${apiPort}/login?client_session=none`)
  const readProfile = (token) =>
    page.evaluate(
      async ({ url, token }) => {
        try {
          const reply = await fetch(url, { headers: { Authorization: `Bearer ${token}`, 'x-locale': 'en' } })
          return (await reply.json()).account
        } catch (error) {
          return `blocked: ${error.name}`
        }
      },
      { url: `${cloud.apiBaseUrl}/users/me`, token },
    )
  assert.equal(await readProfile(accessToken), 'demo')
  await page.goto('about:blank')
  assert.match(await readProfile(accessToken), /^blocked: /)
  await page.close()
})
