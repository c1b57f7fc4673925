// Width and height of PNG and JPEG files from their headers.
import assert from 'node:assert/strict'

export const pngSize = (bytes) => ({ width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) })

// From the JPEG's start-of-frame segment.
export function jpegSize(bytes) {
  assert.equal(bytes.readUInt16BE(0), 0xffd8)
  let at = 2
  while (at < bytes.length) {
    const marker = bytes.readUInt16BE(at)
    const length = bytes.readUInt16BE(at + 2)
    if (marker >= 0xffc0 && marker <= 0xffc2) return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) }
    at += 2 + length
  }
  throw new Error('no frame header')
}
