import { describe, expect, it, vi } from 'vitest'
import { firstSubmitProblem } from '../kit/submitSteps'
import { preciseCheckOrder, preciseChecks, precisePoints, type PreciseContext } from './preciseReplace'
import { newBaseNameUuid, wholeSecondDuration } from '../kit/video/videoFrame'

describe('wholeSecondDuration', () => {
  it.each([
    [1.9, 2],
    [9.5, 10],
    [15.0004, 15],
    [40, 15],
    [Number.NaN, null],
    [null, null],
  ])('%s s counts as %s', (seconds, whole) => {
    expect(wholeSecondDuration(seconds)).toBe(whole)
  })
})

describe('precisePoints', () => {
  const rules = [
    { productType: 'cloud.video_product_replace_pre_analysis', modelKey: '', pointsCost: 3 },
    {
      productType: 'cloud.video_product_replace_precise_analysis',
      modelKey: 'p1',
      pointsCost: 2,
      pointsCostParams: { duration: { __multiplyByIntegerValue: true }, resolution: { '720p': 2 } },
    },
  ]
  it.each([
    ['pre', 'p1', 10, '720p', 3 + 2 * 10 * 2],
    ['pre', 'p1', 10, '540p', 3 + 2 * 10],
    ['pre', 'other', 10, '720p', 3],
    ['pre', 'p1', null, '720p', null],
  ] as [string, string, number | null, string, number | null][])('%s + %s for %s s at %s costs %s', (pre, output, seconds, resolution, cost) => {
    expect(precisePoints(rules, pre, output, seconds, resolution)).toBe(cost)
  })
})

const ready: PreciseContext = {
  token: 'tok',
  definitionsLoaded: true,
  picture: '/p/shoe.png',
  video: '/v/clip.mp4',
  subjectName: 'bottle',
  productDirPath: '/p',
}

describe('precise checks', () => {
  it.each([
    [{ token: '', definitionsLoaded: false }, 'productWorkspace.shared.loginRequiredSubmit'],
    [{ definitionsLoaded: false, picture: '' }, 'productWorkspace.auto.k65'],
    [{ picture: '', video: '' }, 'productWorkspace.shared.missingMainImage'],
    [{ video: ' ', subjectName: '' }, 'productWorkspace.auto.k106'],
    [{ subjectName: '  ', productDirPath: '' }, 'productWorkspace.auto.k101'],
    [{ subjectName: 'x'.repeat(201), productDirPath: '' }, 'productWorkspace.auto.k81'],
    [{ productDirPath: ' ' }, 'productWorkspace.shared.invalidProductDir'],
    [{}, undefined],
  ] as [Partial<PreciseContext>, string | undefined][])('%j fails with %s', async (change, key) => {
    const problem = await firstSubmitProblem(preciseChecks, preciseCheckOrder, { ...ready, ...change }, vi.fn())
    expect(problem?.key).toBe(key)
  })
})

describe('newBaseNameUuid', () => {
  it('uses the web view UUID, else the time and a hexadecimal number', () => {
    expect(newBaseNameUuid(() => 'u-1')).toBe('u-1')
    expect(newBaseNameUuid(null, () => 1700)).toMatch(/^1700-[0-9a-f]+$/)
  })
})
