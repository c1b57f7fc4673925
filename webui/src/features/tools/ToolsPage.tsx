import { useMemo, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Box, RefreshCw, Search } from 'lucide-react'
import { toAssetUrl } from '../../shared/ipc'
import type { ProductDefinition } from '../../shared/ipc/types'
import { isRemoteUrl } from '../../shared/points/cloudInputs'
import { looksLikeLocalPath } from '../../shared/tasks/taskRecords'
import { StatusBadge } from '../../shared/ui/StatusBadge'
import { filterProductsByName } from './toolsSearch'
import './tools.css'

export interface ToolsPageProps {
  error: string | null | undefined
  isRefreshingProducts: boolean
  pageTitle: string
  products: readonly ProductDefinition[]
  onOpenTaskDialog: (productType: string) => void
  onRefreshProducts: () => void
}

function cardImageSource(path: unknown): string | undefined {
  const trimmed = typeof path === 'string' ? path.trim() : ''
  if (!trimmed) return undefined
  return !isRemoteUrl(trimmed) && looksLikeLocalPath(trimmed) ? toAssetUrl(trimmed) : trimmed
}

function ProductCard({ product, onOpen }: { product: ProductDefinition; onOpen: () => void }) {
  const { t } = useTranslation()
  const image = cardImageSource(product.cardImagePath)
  const description = typeof product.description === 'string' && product.description.trim() ? product.description : ''
  return (
    <article className="tool-card" data-product-type={product.productType} onClick={onOpen}>
      <div className="tool-card-media">
        {image ? <img src={image} alt="" loading="lazy" /> : <Box size={28} aria-hidden />}
        {product.executionMode !== 'cloud' ? (
          <StatusBadge variant="outline" className="tool-card-badge">
            {t('toolsPage.localBadge')}
          </StatusBadge>
        ) : null}
      </div>
      <div className="tool-card-body">
        <h3 className="tool-card-name">{product.name}</h3>
        <p className="tool-card-description">{description || t('toolsPage.defaultProductDesc')}</p>
        <button
          type="button"
          className="button button-primary"
          onClick={(event) => {
            event.stopPropagation()
            onOpen()
          }}
        >
          {t('toolsPage.start')}
        </button>
      </div>
    </article>
  )
}

export function ToolsPage({ error, isRefreshingProducts, pageTitle, products, onOpenTaskDialog, onRefreshProducts }: ToolsPageProps) {
  const { t } = useTranslation()
  const [search, setSearch] = useState('')
  const shown = useMemo(() => filterProductsByName(products, search), [products, search])

  return (
    <section className="tools-page">
      <header className="tools-page-header">
        <h1 className="tools-page-title">{pageTitle}</h1>
        <div className="tools-page-actions">
          <label className="tools-search">
            <Search size={16} aria-hidden />
            <input
              className="input"
              type="search"
              value={search}
              placeholder={t('toolsPage.searchPlaceholder')}
              aria-label={t('toolsPage.searchPlaceholder')}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
          <button type="button" className="button" disabled={isRefreshingProducts} onClick={() => onRefreshProducts()}>
            <RefreshCw size={14} aria-hidden className={isRefreshingProducts ? 'spin' : undefined} />
            {isRefreshingProducts ? t('toolsPage.refreshing') : t('toolsPage.refreshProducts')}
          </button>
        </div>
      </header>
      {error ? (
        <div className="tools-page-error" role="alert">
          {error}
        </div>
      ) : null}
      {products.length === 0 ? (
        <p className="empty">{t('toolsPage.emptyCategory')}</p>
      ) : shown.length === 0 ? (
        <p className="empty">{t('toolsPage.noSearchResults')}</p>
      ) : (
        <div className="tool-grid">
          {shown.map((product) => (
            <ProductCard key={product.productType} product={product} onOpen={() => onOpenTaskDialog(product.productType)} />
          ))}
        </div>
      )}
    </section>
  )
}
