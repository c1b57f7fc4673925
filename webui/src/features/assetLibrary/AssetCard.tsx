import { Film } from 'lucide-react'
import { useEffect, useState, type RefObject } from 'react'
import { useTranslation } from 'react-i18next'
import { ipc } from '../../shared/ipc'
import { toAssetUrlVersioned } from '../../shared/tasks/taskRecords'
import { useNearView } from '../libraries/LazyCover'
import { isVideoAsset, type AssetLibraryItem } from './assetModel'

type Poster = { state: 'waiting' } | { state: 'ready'; path: string } | { state: 'failed' }

// The preview of one asset, loaded once the card comes near the view; a video
// shows a poster frame the backend extracts.
export function AssetCard({ item, scrollRootRef }: { item: AssetLibraryItem; scrollRootRef: RefObject<HTMLElement | null> }) {
  const { t } = useTranslation()
  const { ref, shown } = useNearView<HTMLDivElement>(scrollRootRef)
  const video = isVideoAsset(item)
  const [poster, setPoster] = useState<Poster>({ state: 'waiting' })
  const version = item.updatedAt ?? ''

  useEffect(() => {
    if (!shown || !video) return
    let alive = true
    setPoster({ state: 'waiting' })
    ipc
      .extractAssetLibraryVideoPoster(item.filePath)
      .then((path) => alive && setPoster(path ? { state: 'ready', path } : { state: 'failed' }))
      .catch(() => alive && setPoster({ state: 'failed' }))
    return () => {
      alive = false
    }
  }, [shown, video, item.filePath, item.mediaType, version])

  const content = () => {
    if (!shown) return null
    if (!video)
      return <img src={toAssetUrlVersioned(item.filePath, version)} alt={item.name} loading="lazy" decoding="async" fetchPriority="low" />
    if (poster.state === 'ready') return <img src={toAssetUrlVersioned(poster.path, version)} alt={item.name} decoding="async" />
    return (
      <span className="library-video-hint">
        <Film size={28} aria-hidden />
        {poster.state === 'waiting' && <span>{t('assetLibrary.loadCoverHint')}</span>}
      </span>
    )
  }

  return (
    <div ref={ref} className="library-cover">
      {content()}
      {video && (
        <span className="library-badge" aria-hidden>
          <Film size={12} />
        </span>
      )}
    </div>
  )
}
