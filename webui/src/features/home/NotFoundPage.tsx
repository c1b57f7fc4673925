import { House } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Link } from 'react-router-dom'
import { homePath } from '../../shared/navigation/workspaceRoute'

// Shown inside the frame for an address or a view that leads nowhere.
export function NotFoundPage() {
  const { t } = useTranslation()
  return (
    <section className="page-not-found">
      <h1>{t('toolsPage.pageNotFound')}</h1>
      <p className="hint">{t('notFoundPage.hint')}</p>
      <Link to={homePath} state={{ activeView: 'start' }} className="button button-primary">
        <House size={16} aria-hidden />
        {t('notFoundPage.backHome')}
      </Link>
    </section>
  )
}
