import { afterEach, expect, it, vi } from 'vitest'
import { byText, click, render, type Rendered } from '../../test/render'

const chooseLocale = vi.hoisted(() => vi.fn(async () => undefined))
vi.mock('./syncBackendLocale', () => ({ chooseLocale }))

await import('./instance')
const { LanguageSwitcher } = await import('./LanguageSwitcher')

let view: Rendered
afterEach(() => view.unmount())

it('lists the seven languages in order and reports the chosen one', async () => {
  view = await render(<LanguageSwitcher />)
  const trigger = view.container.querySelector('[role=combobox]')
  expect(trigger?.getAttribute('aria-label')).toBe('Language')
  expect(trigger?.textContent).toBe('English')
  await click(trigger)
  const options = [...document.querySelectorAll('[role=option]')].map((o) => o.textContent)
  expect(options).toEqual(['English', '简体中文', '繁體中文', 'Español', 'Português', '日本語', 'Français'])
  await click(byText(document.body, '[role=option]', '日本語'))
  expect(chooseLocale).toHaveBeenCalledWith('ja-JP')
})
