// Browser side of the mask export: image size through the asset protocol and
// a 2D canvas that encodes JPEG.
import { ipc, toAssetUrl } from '../ipc'
import type { MaskCanvas, MaskExportDeps } from './mediaFiles'

function loadImageSize(path: string): Promise<{ width: number; height: number } | undefined> {
  return new Promise((resolve) => {
    const image = new Image()
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight })
    image.onerror = () => resolve(undefined)
    image.src = toAssetUrl(path)
  })
}

function createCanvas(width: number, height: number): MaskCanvas {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  const context = canvas.getContext('2d')
  return {
    width,
    height,
    fill(color) {
      if (!context) return
      context.fillStyle = color
      context.fillRect(0, 0, width, height)
    },
    polyline(points, lineWidth, color) {
      if (!context) return
      drawPolyline(context, points, lineWidth, color)
    },
    toJpeg(quality) {
      return new Promise((resolve) => {
        canvas.toBlob(
          (blob) => (blob ? blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), () => resolve(undefined)) : resolve(undefined)),
          'image/jpeg',
          quality,
        )
      })
    },
  }
}

export function drawPolyline(
  context: CanvasRenderingContext2D,
  points: { x: number; y: number }[],
  lineWidth: number,
  color: string,
) {
  context.strokeStyle = color
  context.lineWidth = lineWidth
  context.lineCap = 'round'
  context.lineJoin = 'round'
  context.beginPath()
  points.forEach((p, i) => (i === 0 ? context.moveTo(p.x, p.y) : context.lineTo(p.x, p.y)))
  context.stroke()
}

export const browserMaskDeps: MaskExportDeps = {
  loadImageSize,
  createCanvas,
  saveBinaryFile: (path, bytes) => ipc.saveBinaryFile(path, bytes),
  now: () => Date.now(),
}
