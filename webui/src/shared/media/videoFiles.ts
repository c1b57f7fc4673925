// The file endings that make a file a video, lower case without the dot:
// the one list, and the two sets that differ from it on purpose.

// A product's file, on the canvas, in the media picker or dropped, is a video
// with one of these.
export const videoExtensions = ['mp4', 'mov', 'webm', 'm4v']

// A task result written into a saved document also counts .mkv as a video.
export const resultVideoExtensions = [...videoExtensions, 'mkv']

// What the asset library and the workspace's import dialog take as videos.
export const libraryVideoExtensions = ['mp4', 'mov', 'webm']

// Whether the trimmed path ends, in any case, with "." and one of `extensions`.
export function endsWithExtension(path: string, extensions: readonly string[]): boolean {
  const lower = path.trim().toLowerCase()
  return extensions.some((extension) => lower.endsWith(`.${extension}`))
}
