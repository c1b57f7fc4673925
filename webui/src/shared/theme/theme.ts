import { useCallback, useEffect, useState } from 'react'

export type Theme = 'light' | 'dark'

export const themeStorageKey = 'velmora-theme'

export function readStoredTheme(fallback: Theme): Theme {
  try {
    const stored = localStorage.getItem(themeStorageKey)
    return stored === 'light' || stored === 'dark' ? stored : fallback
  } catch {
    return fallback
  }
}

export function applyTheme(theme: Theme): void {
  document.documentElement.classList.toggle('dark', theme === 'dark')
}

export function initTheme(fallback: Theme): void {
  applyTheme(readStoredTheme(fallback))
}

export function useTheme(fallback: Theme) {
  const [theme, setTheme] = useState<Theme>(() => readStoredTheme(fallback))
  useEffect(() => {
    applyTheme(theme)
    try {
      localStorage.setItem(themeStorageKey, theme)
    } catch {
      // Storage may be unavailable; the theme still applies for this run.
    }
  }, [theme])
  const toggleTheme = useCallback(() => setTheme((current) => (current === 'dark' ? 'light' : 'dark')), [])
  return { theme, toggleTheme }
}
