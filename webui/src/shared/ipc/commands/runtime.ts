import type { CommandCall } from '../commandCall'
import type { JsonObject } from '../types'

export function runtimeCommands({ call }: CommandCall) {
  return {
    getRuntimeStatus: () => call<JsonObject>('get_runtime_status'),
    retryRuntimeStart: () => call<JsonObject>('retry_runtime_start'),
  }
}
