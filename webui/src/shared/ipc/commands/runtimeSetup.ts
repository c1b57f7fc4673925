import type { CommandCall } from '../commandCall'
import type { JsonObject } from '../types'

export function runtimeSetupCommands({ call }: CommandCall) {
  return {
    getRuntimeSetupState: () => call<JsonObject>('get_runtime_setup_state'),
    setRuntimeSetupSkipped: (skipped: boolean) => call<JsonObject>('set_runtime_setup_skipped', { skipped }),
    startRuntimeBundleDownload: () => call<JsonObject>('start_runtime_bundle_download'),
    getRuntimeBundleDownloadProgress: () => call<JsonObject>('get_runtime_bundle_download_progress'),
    startFfmpegWindowsBundleInstall: () => call<JsonObject>('start_ffmpeg_windows_bundle_install'),
    getFfmpegWindowsSetupProgress: () => call<JsonObject>('get_ffmpeg_windows_setup_progress'),
  }
}
