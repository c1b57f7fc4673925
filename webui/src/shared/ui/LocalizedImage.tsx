import { useEffect, useState, type ImgHTMLAttributes } from 'react'
import { useTranslation } from 'react-i18next'
import { appConfig } from '../../config'

export function localizedAssetName(name: string, locale: string): string {
  const dot = name.lastIndexOf('.')
  if (dot <= 0) return name
  return `${name.slice(0, dot)}-${locale}${name.slice(dot)}`
}

type Props = Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'> & { name: string }

// Tries the language's variant first and falls back to the base image once.
export function LocalizedImage({ name, onError, ...rest }: Props) {
  const { i18n } = useTranslation()
  const locale = appConfig.translationsEnabled ? i18n.language : 'zh-CN'
  const variant = localizedAssetName(name, locale)
  const [src, setSrc] = useState(variant)
  useEffect(() => setSrc(variant), [variant])
  return (
    <img
      {...rest}
      src={`/${src}`}
      onError={(event) => {
        if (src !== name) setSrc(name)
        else onError?.(event)
      }}
    />
  )
}
