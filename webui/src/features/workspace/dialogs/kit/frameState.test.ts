import { describe, expect, it } from 'vitest'
import { appendExtraPictures, batchOutcome, effectivePicture, planValuesAmong, promptLanguageName } from './frameState'

describe('frame values', () => {
  it('takes the canvas picture over the base image, trimmed', () => {
    expect(effectivePicture(' /c/pick.png ', '/p/base.png')).toBe('/c/pick.png')
    expect(effectivePicture(null, ' /p/base.png ')).toBe('/p/base.png')
  })

  it.each([
    ['en', 'English'],
    ['zh-TW', '繁體中文'],
    ['ja-JP', '日本語'],
    ['zh-CN', '简体中文'],
    ['de', '简体中文'],
  ])('prompt language of %s is %s', (locale, name) => expect(promptLanguageName(locale)).toBe(name))

  it('keeps the first 3 extra pictures without repeats and says when it cut', () => {
    expect(appendExtraPictures(['/a'], ['/a', '/b'])).toEqual({ paths: ['/a', '/b'], cut: false })
    expect(appendExtraPictures([], ['/1', '/2', '/3', '/4'])).toEqual({ paths: ['/1', '/2', '/3'], cut: true })
  })

  it('keeps plan values that are candidates, in the plan order, once', () => {
    const candidates = [
      { label: 'A', value: 'a' },
      { label: 'B', value: 'b' },
      { label: 'C', value: 'c' },
    ]
    expect(planValuesAmong(['c', 'x', ' a ', 'c', 7], candidates)).toEqual(['c', 'a'])
  })

  it('names the failed items of a batch joined by 、', () => {
    const ok = { status: 'fulfilled', value: 1 } as const
    const failed = (reason: unknown) => ({ status: 'rejected', reason }) as const
    expect(batchOutcome(['A', 'B'], [ok, ok])).toEqual({ kind: 'all' })
    expect(batchOutcome(['A', 'B', 'C'], [failed('x'), ok, failed('y')])).toEqual({ kind: 'some', failedLabels: 'A、C' })
    expect(batchOutcome(['A', 'B'], [failed('first'), failed('second')])).toEqual({ kind: 'none', firstError: 'first' })
  })
})
