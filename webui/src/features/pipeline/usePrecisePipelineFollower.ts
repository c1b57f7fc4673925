import { usePoll } from '../../shared/hooks/usePoll'
import { followIntervalMs, followPrecisePipelines } from './pipelineFollower'

// Follows pipeline pre-analysis tasks at once and then every 12 s while
// enabled with a non-empty token. Runs may overlap: a run that waits for a
// task keeps it to itself through the follower's shared sets. Stopping only
// ends the schedule; a run already waiting for a task finishes. A failed
// listing is retried on the next run.
export function usePrecisePipelineFollower(accessToken: string | null | undefined, enabled = true): void {
  const token = enabled ? (accessToken ?? '').trim() : ''
  usePoll(token, { intervalMs: followIntervalMs, overlapping: true }, { read: () => followPrecisePipelines({ accessToken: token }) })
}
