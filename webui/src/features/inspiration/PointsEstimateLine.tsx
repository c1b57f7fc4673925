import { useTranslation } from 'react-i18next'
import type { PointsEstimate } from './sameStyle'

export function PointsEstimateLine({ estimate }: { estimate: PointsEstimate }) {
  const { t } = useTranslation()
  if (estimate.total <= 0) return null
  return (
    <p className="hint points-estimate">
      {t('inspirationPage.pointsEstimate', { total: estimate.total })}
      {estimate.units > 1 && (
        <> {t('inspirationPage.pointsEstimateUnits', { count: estimate.units, perTask: estimate.perTask })}</>
      )}
    </p>
  )
}
