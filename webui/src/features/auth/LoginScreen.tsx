import { useTranslation } from 'react-i18next'
import { appConfig } from '../../config'
import { LanguageSwitcher } from '../../shared/i18n/LanguageSwitcher'
import { LocalizedImage } from '../../shared/ui/LocalizedImage'

interface Props {
  error: string | null
  waiting: boolean
  starting: boolean
  onStart: () => void
}

export function LoginScreen({ error, waiting, starting, onStart }: Props) {
  const { t } = useTranslation()
  const label = starting ? t('auth.openingBrowser') : waiting ? t('auth.loginWaitingBrowser') : t('auth.login')
  return (
    <div className="login-screen">
      <LocalizedImage className="login-bg" name="login-bg.png" alt={t('common.appName')} />
      {appConfig.translationsEnabled && <LanguageSwitcher className="login-language" />}
      <div className="login-panel">
        <img src="/logo.svg" alt="" aria-hidden width={56} height={56} />
        <h1>{t('common.appName')}</h1>
        <button type="button" className="button button-primary button-block" disabled={starting || waiting} onClick={onStart}>
          {label}
        </button>
        {waiting && <p className="hint">{t('auth.loginHint')}</p>}
        {error && (
          <p className="error-text" role="alert">
            {error}
          </p>
        )}
      </div>
    </div>
  )
}
