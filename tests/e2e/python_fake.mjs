// Runs one of the loopback fakes (tests/fakes/<script>) on an ephemeral port
// for one test file; it prints its port first and ends when its stdin closes.
import { spawn } from 'node:child_process'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const fakes = join(dirname(fileURLToPath(import.meta.url)), '..', 'fakes')

export async function startPythonFake(script, args = []) {
  const child = spawn('python3', [join(fakes, script), ...args], { stdio: ['pipe', 'pipe', 'inherit'] })
  const port = await new Promise((resolve, reject) => {
    let output = ''
    child.stdout.on('data', (chunk) => {
      output += chunk
      const end = output.indexOf('\n')
      if (end > 0) resolve(Number(output.slice(0, end).trim()))
    })
    child.on('exit', (code) => reject(new Error(`${script} exited with ${code}`)))
  })
  const exited = new Promise((resolve) => child.on('exit', resolve))
  return {
    origin: `http://127.0.0.1:${port}`,
    async stop() {
      child.stdin.end()
      await exited
    },
  }
}
