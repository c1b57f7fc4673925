// Steps the video dialog tests share: finding a select by its heading and
// choosing one of its values.
import { act } from 'react'

// The select under a heading, its required mark ignored.
export const selectUnder = (heading: string) =>
  [...document.querySelectorAll('label > span')]
    .find((span) => span.textContent?.replace('*', '').trim() === heading)
    ?.parentElement?.querySelector('select') as HTMLSelectElement

export async function choose(element: HTMLSelectElement, value: string) {
  await act(async () => {
    element.value = value
    element.dispatchEvent(new Event('change', { bubbles: true }))
  })
}
