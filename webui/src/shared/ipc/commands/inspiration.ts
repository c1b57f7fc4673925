import type { CommandCall } from '../commandCall'

export function inspirationCommands({ withPayload }: CommandCall) {
  return {
    downloadInspirationMedia: (url: string, suggestedName: string) =>
      withPayload<string>('download_inspiration_media', { url, suggestedName }),
  }
}
