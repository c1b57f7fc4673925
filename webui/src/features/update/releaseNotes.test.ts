import { describe, expect, it } from 'vitest'
import { formatPublishedAt, sanitizeReleaseNotes } from './releaseNotes'

describe('sanitizeReleaseNotes', () => {
  it.each([
    ['<p>New <b>export</b></p><script>alert(1)</script>', '<p>New <b>export</b></p>'],
    ['<ul><li onclick="x()">a</li></ul>', '<ul><li>a</li></ul>'],
    ['<a href="javascript:alert(1)">x</a>', '<a>x</a>'],
    ['<a href="https://example.test/r">r</a>', '<a href="https://example.test/r">r</a>'],
    ['<style>p{}</style><iframe src="https://x"></iframe><h2>T</h2>', '<h2>T</h2>'],
  ])('%s becomes %s', (html, expected) => {
    expect(sanitizeReleaseNotes(html)).toBe(expected)
  })
})

describe('formatPublishedAt', () => {
  it('gives no date for 0', () => expect(formatPublishedAt(0)).toBeNull())
  it('formats a time in the zh-CN style', () => expect(formatPublishedAt(Date.UTC(2026, 0, 2, 3, 4))).toMatch(/^2026\/1\/2 \d{1,2}:04$/))
})
