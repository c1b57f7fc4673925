// Runs the fake cloud service on an ephemeral loopback port for one test file.
import { join } from 'node:path'
import { startPythonFake } from './python_fake.mjs'

export async function startCloudFake() {
  const { origin, stop } = await startPythonFake(join('cloud', 'server.py'))
  return { apiBaseUrl: `${origin}/api`, control: cloudControl(origin), stop }
}

// Calls a control endpoint of the fake cloud at `origin`; a failure throws.
export function cloudControl(origin) {
  return async (method, path, body) => {
    const response = await fetch(`${origin}/__control/${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`)
    return response.json()
  }
}
