// How long a wait may take before it fails: a step a quiet machine takes in
// seconds may take ten times as long on a small machine running other tests.
export const WAIT_SECONDS = 90

// Polls `check` every 250 ms until it gives a truthy value, which it returns;
// throws naming `what` after `seconds`.
export async function until(what, check, seconds = WAIT_SECONDS) {
  const deadline = Date.now() + seconds * 1000
  for (;;) {
    const value = await check()
    if (value) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => setTimeout(resolve, 250))
  }
}
