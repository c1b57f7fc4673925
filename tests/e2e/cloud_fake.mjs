// Runs the fake cloud service on an ephemeral loopback port for one test file.
import { spawn } from 'node:child_process'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const server = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes', 'cloud', 'server.py')

export async function startCloudFake() {
  const child = spawn('python3', [server], { stdio: ['pipe', 'pipe', 'inherit'] })
  const port = await new Promise((resolve, reject) => {
    let output = ''
    child.stdout.on('data', (chunk) => {
      output += chunk
      const end = output.indexOf('\n')
      if (end > 0) resolve(Number(output.slice(0, end).trim()))
    })
    child.on('exit', (code) => reject(new Error(`cloud fake exited with ${code}`)))
  })
  const origin = `http://127.0.0.1:${port}`
  const control = async (method, path, body) => {
    const response = await fetch(`${origin}/__control/${path}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`)
    return response.json()
  }
  const exited = new Promise((resolve) => child.on('exit', resolve))
  return {
    apiBaseUrl: `${origin}/api`,
    control,
    async stop() {
      child.stdin.end()
      await exited
    },
  }
}
