// Starts a copy of the application with --serve under a temporary home, as a
// newcomer's machine would run it, and stops it after the test. Given the
// `home` of a killed run, starts that copy again on its data; given `config`,
// a fresh copy starts with that app_config.json.
import { spawn } from 'node:child_process'
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { WAIT_SECONDS } from './until.mjs'

// The image library, which the program loads from beside itself.
export const IMAGE_LIBRARY = 'libvelmora_images.so'

const SERVING = 'ZELQUOR is serving at '

// Calls a backend command of the app served at `startUrl` the way the web UI
// does; a refusal throws its text. `argument` replaces the argument object of
// commands without a payload.
export function ipcCaller(startUrl) {
  const { origin, searchParams } = new URL(startUrl)
  const token = searchParams.get('token')
  return async (command, payload, argument = { payload }) => {
    const response = await fetch(`${origin}/ipc/${command}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Velmora-Token': token },
      body: JSON.stringify(argument),
    })
    const body = await response.json()
    if (!response.ok) throw new Error(`${command}: ${body}`)
    return body
  }
}

export async function startServedApp(binary = process.env.VELMORA_BINARY, extraEnv = {}, { home: reused, config } = {}) {
  if (!binary) throw new Error('VELMORA_BINARY is not set')
  const home = reused ?? mkdtempSync(join(tmpdir(), 'velmora-e2e-'))
  const installed = join(home, 'prefix', 'bin', 'velmora-ai')
  if (!reused) {
    mkdirSync(join(home, 'prefix', 'bin'), { recursive: true })
    copyFileSync(binary, installed)
    // The image library goes beside it, as an installed copy has it.
    copyFileSync(join(dirname(binary), IMAGE_LIBRARY), join(home, 'prefix', 'bin', IMAGE_LIBRARY))
    if (config) {
      const local = join(home, 'xdg', 'com.velmora.ai', '.local')
      mkdirSync(local, { recursive: true })
      writeFileSync(join(local, 'app_config.json'), JSON.stringify(config))
    }
  }
  const child = spawn(installed, ['--serve'], {
    cwd: home,
    env: { HOME: home, XDG_DATA_HOME: join(home, 'xdg'), PATH: '/usr/bin:/bin', ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const startUrl = await new Promise((resolve, reject) => {
    let output = ''
    const timer = setTimeout(() => reject(new Error(`no start URL: ${output}`)), WAIT_SECONDS * 1000)
    child.stdout.on('data', (chunk) => {
      output += chunk
      const at = output.indexOf(SERVING)
      const end = output.indexOf('\n', at)
      if (at >= 0 && end > at) {
        clearTimeout(timer)
        resolve(output.slice(at + SERVING.length, end).trim())
      }
    })
    child.on('exit', (code) => reject(new Error(`exited with ${code}: ${output}`)))
  })
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)))
  const origin = new URL(startUrl).origin
  return {
    home,
    startUrl,
    origin,
    call: ipcCaller(startUrl),
    // Ends the process at once, as a crash would, and keeps its home.
    async kill() {
      child.kill('SIGKILL')
      return exited
    },
    async stop() {
      child.kill('SIGTERM')
      const code = await exited
      rmSync(home, { recursive: true, force: true })
      return code
    },
  }
}
