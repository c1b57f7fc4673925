import { describe, expect, it, vi } from 'vitest'
import { firstSubmitProblem } from '../kit/submitSteps'
import {
  viralCheckOrder,
  viralChecks,
  viralDurationSeconds,
  viralPoints,
  viralPromptCheckOrder,
  viralPromptChecks,
  type ViralContext,
} from './viralReplica'

describe('viralDurationSeconds', () => {
  it.each([
    ['12', 'vidu-q2-pro-fast', 10],
    ['12', 'kling', 12],
    ['', 'kling', 5],
    ['x', 'vidu-q2-pro-fast', 5],
    ['3', 'kling', 4],
    ['9.5', 'kling', 10],
    ['20', 'kling', 15],
  ])('%j with %s gives %d s', (choice, model, seconds) => {
    expect(viralDurationSeconds(choice, model)).toBe(seconds)
  })
})

describe('viralPoints', () => {
  it('adds the storyboard price to the video priced by duration and resolution', () => {
    const rules = [
      { productType: 'cloud.video_script_storyboard', modelKey: '', pointsCost: 2 },
      {
        productType: 'cloud.storyboard_to_video',
        modelKey: 'v1',
        pointsCost: 3,
        pointsCostParams: { duration: { __multiplyByIntegerValue: true }, resolution: { '1080p': 2 } },
      },
    ]
    expect(viralPoints(rules, 's', 'v1', 10, '1080p')).toBe(2 + 3 * 10 * 2)
    expect(viralPoints(rules, 's', 'v1', 5, '720p')).toBe(2 + 3 * 5)
    expect(viralPoints([], 's', 'v1', 5, '720p')).toBe(0)
  })
})

const ready: ViralContext = { token: 'tok', definitionsLoaded: true, picture: '/p/shoe.png', video: '/v/ref.mp4', script: 'shots' }

describe('viral checks', () => {
  it.each([
    [{ token: '', definitionsLoaded: false }, 'productWorkspace.auto.k91'],
    [{ definitionsLoaded: false, picture: '' }, 'productWorkspace.auto.k9'],
    [{ picture: '', video: '' }, 'productWorkspace.shared.missingSelectedImage'],
    [{ video: ' ', script: '' }, 'productWorkspace.shared.selectReferenceVideo'],
    [{ script: '  ' }, 'productWorkspace.auto.k98'],
    [{}, undefined],
  ] as [Partial<ViralContext>, string | undefined][])('start with %j fails with %s', async (change, key) => {
    expect((await firstSubmitProblem(viralChecks, viralCheckOrder, { ...ready, ...change }, vi.fn()))?.key).toBe(key)
  })

  it.each([
    [{ token: '', video: '' }, 'productWorkspace.shared.loginRequiredPrompt'],
    [{ video: '', picture: '' }, 'productWorkspace.shared.selectReferenceVideo'],
    [{ picture: '', script: '' }, 'productWorkspace.shared.missingSelectedImage'],
    [{ script: '', definitionsLoaded: false }, undefined],
  ] as [Partial<ViralContext>, string | undefined][])('the prompt with %j fails with %s', async (change, key) => {
    expect((await firstSubmitProblem(viralPromptChecks, viralPromptCheckOrder, { ...ready, ...change }, vi.fn()))?.key).toBe(key)
  })
})
