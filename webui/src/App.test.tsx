import { act } from 'react'
import { createRoot } from 'react-dom/client'
import { afterEach, expect, test } from 'vitest'
import App from './App'

// Lets React's act() flush updates outside a testing library.
;(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true

afterEach(() => {
  document.body.innerHTML = ''
})

test('app_shows_the_product_name_as_its_heading', async () => {
  const container = document.createElement('div')
  document.body.append(container)
  const root = createRoot(container)
  await act(async () => root.render(<App />))
  expect(container.querySelector('h1')?.textContent).toBe('ZELQUOR')
  await act(async () => root.unmount())
})
