import { useTranslation } from 'react-i18next'

// The logo with the decorative picture the setup screens share.
export function BrandLogo({ withArt = false }: { withArt?: boolean }) {
  const { t } = useTranslation()
  return (
    <div className="brand-logo">
      <img src="/logo.svg" alt={t('common.appName')} width={64} height={64} />
      {withArt && <img className="brand-art" src="/setup-art.svg" alt="" aria-hidden />}
    </div>
  )
}
