// The videos' play buttons over their drawn ▶ (only where nothing lies on
// top) and the player that opens in a video's frame.
import { useTranslation } from 'react-i18next'
import { toAssetUrlFresh } from '../../shared/tasks/taskRecords'
import type { Rect } from './geometry'
import { playGlyphSquare } from './playGlyph'
import type { PathFrame } from './scenePublish'

export const frameStyle = (frame: Rect) => ({ left: frame.x, top: frame.y, width: frame.width, height: frame.height })

export function CanvasVideos(props: {
  videos: readonly PathFrame[]
  playing: string | null
  onPlay(path: string): void
  onClose(): void
  // A context menu asked for over the video at `path`.
  onMenu(path: string, clientX: number, clientY: number): void
}) {
  const { t } = useTranslation()
  const { playing } = props
  const playingFrame = playing ? props.videos.find((video) => video.assetPath === playing)?.frame : undefined
  const menu = (path: string) => (event: React.MouseEvent) => {
    event.preventDefault()
    event.stopPropagation()
    props.onMenu(path, event.clientX, event.clientY)
  }
  return (
    <>
      {props.videos
        .filter((video) => video.playButton)
        .map((video) => {
          const glyph = playGlyphSquare(video.frame)
          return (
            <button
              key={video.assetPath}
              type="button"
              className="workspace-play-button"
              title={t('productWorkspace.canvas.playVideo')}
              aria-label={t('productWorkspace.canvas.playVideo')}
              style={{ left: glyph.x, top: glyph.y }}
              onPointerDown={(event) => event.stopPropagation()}
              onClick={() => props.onPlay(video.assetPath)}
              onContextMenu={menu(video.assetPath)}
            />
          )
        })}
      {playing && playingFrame && (
        <div className="workspace-player" style={frameStyle(playingFrame)} onContextMenu={menu(playing)}>
          <video src={toAssetUrlFresh(playing)} controls autoPlay playsInline />
          <button
            type="button"
            className="workspace-player-close"
            title={t('productWorkspace.canvas.closePlayer')}
            aria-label={t('productWorkspace.canvas.closePlayer')}
            onClick={props.onClose}
          >
            ×
          </button>
        </div>
      )}
    </>
  )
}
