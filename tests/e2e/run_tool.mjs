// Runs a program to its end off the event loop, so that the test's open
// connections and the browser keep being served meanwhile; gives its output.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const execFileAsync = promisify(execFile)

export async function runTool(file, args) {
  const running = execFileAsync(file, args, { encoding: 'buffer', maxBuffer: 256 * 1024 * 1024 })
  running.child.stdin.end()
  return (await running).stdout
}
