export interface RuntimeSetupState {
  needsPrompt: boolean
  platform: string
  downloadUrl: string
  downloadInProgress: boolean
  ffmpegReady: boolean
  ffmpegSetupMessage?: string
}

export interface RuntimeBundleDownloadProgress {
  phase: 'idle' | 'downloading' | 'extracting' | 'installing' | 'completed' | 'failed'
  percent?: number
  message?: string
  error?: string
}

export interface FfmpegSetupProgress {
  phase: string
  message?: string
  error?: string
}

export const downloadPollMs = 800
export const decoderPollMs = 400

export const isWindowsPlatform = (platform: string) => platform.toLowerCase().startsWith('windows')

// Where the logs of the backend's platform are, as the hint under an error says.
export function troubleshootingKey(platform: string): string {
  if (isWindowsPlatform(platform)) return 'system.runtimeSetup.troubleshootingWindows'
  if (platform.toLowerCase().startsWith('linux')) return 'system.runtimeSetup.troubleshootingLinux'
  return 'system.runtimeSetup.troubleshootingMac'
}

export const decoderReadyFor = (state: RuntimeSetupState) => !isWindowsPlatform(state.platform) || state.ffmpegReady

export const progressWidth = (percent: number) => `${Math.min(100, Math.max(0, percent))}%`
