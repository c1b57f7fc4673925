import { useTranslation } from 'react-i18next'

export function SplashScreen({ status }: { status?: string }) {
  const { t } = useTranslation()
  return (
    <div className="fullscreen-center splash">
      <img src="/logo.svg" alt={t('common.appName')} width={72} height={72} />
      <div className="spinner" aria-hidden />
      <p className="hint" role="status">
        {status ?? t('auth.splashDefault')}
      </p>
    </div>
  )
}
