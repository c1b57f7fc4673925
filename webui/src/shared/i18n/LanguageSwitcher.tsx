import * as Popover from '@radix-ui/react-popover'
import { Check, Languages } from 'lucide-react'
import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { isSupportedLocale, localeLabels, supportedLocales, type Locale } from './locales'
import { chooseLocale } from './syncBackendLocale'

export function LanguageSwitcher({ className }: { className?: string }) {
  const { t, i18n } = useTranslation()
  const [open, setOpen] = useState(false)
  const current: Locale = isSupportedLocale(i18n.language) ? i18n.language : 'en'

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          role="combobox"
          aria-expanded={open}
          aria-label={t('common.language')}
          className={['language-switcher', className].filter(Boolean).join(' ')}
        >
          <Languages size={16} aria-hidden />
          <span>{localeLabels[current]}</span>
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content side="top" align="end" className="menu" role="listbox" aria-label={t('common.language')}>
          {supportedLocales.map((code) => (
            <button
              key={code}
              type="button"
              role="option"
              aria-selected={code === current}
              className="menu-item"
              onClick={() => {
                setOpen(false)
                void chooseLocale(code)
              }}
            >
              <span>{localeLabels[code]}</span>
              {code === current && <Check size={14} aria-hidden />}
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  )
}
