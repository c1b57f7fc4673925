import { afterEach, describe, expect, it } from 'vitest'
import { applyTheme, initTheme, readStoredTheme, themeStorageKey } from './theme'

afterEach(() => {
  localStorage.clear()
  document.documentElement.className = ''
})

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['blue', 'dark'],
    [null, 'dark'],
  ] as const)('stored %s reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem(themeStorageKey, stored)
    expect(readStoredTheme('dark')).toBe(expected)
  })

  it('applies the class dark only for the dark theme', () => {
    applyTheme('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
    applyTheme('light')
    expect(document.documentElement.classList.contains('dark')).toBe(false)
  })

  it('starts dark when the stored theme is unknown', () => {
    localStorage.setItem(themeStorageKey, 'blue')
    initTheme('dark')
    expect(document.documentElement.classList.contains('dark')).toBe(true)
  })
})
