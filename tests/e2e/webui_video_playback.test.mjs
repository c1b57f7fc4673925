// The browser plays ffmpeg-made H.264/AAC videos, mp4 and mov, through the
// served asset route, and a frame drawn from them reads back untainted.
import assert from 'node:assert/strict'
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'
import { join } from 'node:path'
import { after, before, test } from 'node:test'
import { closeAll, openCloudUser } from './served_session.mjs'

let opened

before(async () => {
  opened = await openCloudUser({ prefix: 'velmora-video-playback-' })
  await opened.session.page.locator('.desktop-shell').waitFor()
})

after(async () => {
  await closeAll(opened)
})

// Two seconds of red at 320×240 with a 440 Hz tone.
async function redClip(name) {
  const path = join(opened.folder, name)
  await promisify(execFile)('ffmpeg', [
    '-v', 'error',
    '-f', 'lavfi', '-i', 'color=c=red:s=320x240:r=25:d=2',
    '-f', 'lavfi', '-i', 'sine=frequency=440:duration=2',
    '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-y', path,
  ])
  return path
}

// Plays the clip muted in the page, then draws its current frame.
async function playAndDraw(path) {
  return opened.session.page.evaluate(async (url) => {
    const video = document.createElement('video')
    video.muted = true
    video.playsInline = true
    video.src = url
    document.body.append(video)
    try {
      await new Promise((resolve, reject) => {
        video.addEventListener('loadeddata', resolve, { once: true })
        video.addEventListener('error', () => reject(new Error(`media error ${video.error?.code}`)), { once: true })
      })
      await video.play()
      await new Promise((resolve) => {
        const check = () => (video.currentTime > 0.3 ? resolve() : requestAnimationFrame(check))
        check()
      })
      video.pause()
      const canvas = document.createElement('canvas')
      canvas.width = video.videoWidth
      canvas.height = video.videoHeight
      const context = canvas.getContext('2d')
      context.drawImage(video, 0, 0)
      const [r, g, b] = context.getImageData(160, 120, 1, 1).data
      return {
        width: video.videoWidth,
        height: video.videoHeight,
        duration: video.duration,
        audioBytes: video.webkitAudioDecodedByteCount,
        pixel: [r, g, b],
        dataUrl: canvas.toDataURL('image/png').slice(0, 22),
      }
    } finally {
      video.remove()
    }
  }, `/asset/${encodeURIComponent(path)}`)
}

for (const name of ['clip.mp4', 'clip.mov']) {
  test(`${name} plays with sound and its frame reads back`, async () => {
    const played = await playAndDraw(await redClip(name))
    assert.equal(played.width, 320)
    assert.equal(played.height, 240)
    assert.ok(Math.abs(played.duration - 2) < 0.2, `duration ${played.duration}`)
    assert.ok(played.audioBytes > 0, 'no audio decoded')
    const [r, g, b] = played.pixel
    assert.ok(r > 200 && g < 60 && b < 60, `pixel ${played.pixel}`)
    assert.equal(played.dataUrl, 'data:image/png;base64,')
  })
}
