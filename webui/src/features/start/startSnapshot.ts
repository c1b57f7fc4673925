import { fileNameOf } from '../../shared/media/mediaFiles'

// The first workspace snapshot of a product made on the start page: its base
// image alone, centred, at scale 1.
export function startWorkspaceSnapshot(baseImagePath: string): string {
  return JSON.stringify({
    zoomScale: 1,
    items: [
      {
        assetPath: baseImagePath,
        assetName: fileNameOf(baseImagePath),
        centered: true,
        x: 0,
        y: 0,
        scaleX: 1,
        scaleY: 1,
      },
    ],
  })
}
