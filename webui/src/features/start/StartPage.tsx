import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ImagePlus, Loader2 } from 'lucide-react'
import { languageDisplayName } from '../../shared/i18n/instance'
import { ipc } from '../../shared/ipc'
import type { JsonObject } from '../../shared/ipc/types'
import { fileNameOf } from '../../shared/media/mediaFiles'
import { startWorkspaceSnapshot } from './startSnapshot'
import './start.css'

export const startImageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'bmp']

export interface LibraryProduct extends JsonObject {
  id: string
  name: string
  sellingPoints: string
  baseImagePath: string
  productDirPath?: string
  createdAt?: number
  updatedAt?: number
}

export interface StartPageProps {
  accessToken: string | null | undefined
  onProductCreated?: (product: LibraryProduct) => void
}

type Phase = 'picker' | 'analyzing' | 'persisting'

const nextFrames = () =>
  new Promise<void>((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())))

// A command's error text is a plain string and gets the fallback; only a
// thrown error object carries a message worth showing.
const toastMessage = (error: unknown, fallback: string) => (error instanceof Error && error.message ? error.message : fallback)

export function StartPage({ accessToken, onProductCreated }: StartPageProps) {
  const { t, i18n } = useTranslation()
  const [phase, setPhase] = useState<Phase>('picker')
  const [picture, setPicture] = useState<string | null>(null)

  async function pickPicture(): Promise<string | null> {
    const answer = await ipc.openFileDialog({
      multiple: false,
      directory: false,
      filters: [{ name: t('home.start.imageFilter'), extensions: startImageExtensions }],
    })
    const path = Array.isArray(answer) ? answer[0] : answer
    return typeof path === 'string' && path ? path : null
  }

  async function start() {
    let path: string | null
    try {
      path = await pickPicture()
    } catch (error) {
      toast.error(toastMessage(error, t('home.start.pickFailed')))
      return
    }
    if (!path) return
    const token = (accessToken ?? '').trim()
    if (!token) {
      toast.error(t('home.start.loginRequired'))
      return
    }

    setPicture(path)
    setPhase('analyzing')
    let analysis: { productName: string; sellingPoints: string }
    try {
      await nextFrames()
      analysis = await ipc.analyzeProductImage(token, path, languageDisplayName(i18n.language))
    } catch (error) {
      setPhase('picker')
      toast.error(toastMessage(error, t('home.start.analyzeFailed')))
      return
    }

    setPhase('persisting')
    let product: LibraryProduct
    try {
      await nextFrames()
      product = (await ipc.createProductWithBaseImage(analysis.productName, analysis.sellingPoints, path)) as LibraryProduct
      await ipc.saveProductWorkspaceSnapshot(product.id, startWorkspaceSnapshot(product.baseImagePath))
    } catch (error) {
      setPhase('picker')
      setPicture(null)
      toast.error(toastMessage(error, t('home.start.persistFailed')))
      return
    }

    toast.success(t('home.start.createSuccess'))
    if (onProductCreated) {
      onProductCreated(product)
      return
    }
    setPhase('picker')
    setPicture(null)
  }

  const busy = phase !== 'picker'
  return (
    <section className="start-page">
      {busy ? (
        <div className="start-status" role="status">
          <Loader2 className="start-spinner" size={32} aria-hidden />
          <p>{phase === 'analyzing' ? t('home.start.analyzing') : t('home.start.creatingProduct')}</p>
        </div>
      ) : (
        <div className="start-picker">
          <button type="button" className="start-upload" onClick={() => void start()}>
            <ImagePlus size={36} aria-hidden />
            <span className="start-upload-title">{t('home.start.uploadTitle')}</span>
          </button>
          <p className="hint" data-testid="start-picture">
            {picture ? fileNameOf(picture) : t('home.start.uploadFormats')}
          </p>
        </div>
      )}
    </section>
  )
}
