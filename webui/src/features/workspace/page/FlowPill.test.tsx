import { afterEach, describe, expect, it } from 'vitest'
import { render, type Rendered } from '../../../test/render'
import { FlowPill } from './FlowPill'

let view: Rendered | null = null
afterEach(async () => {
  await view?.unmount()
  view = null
})

describe('FlowPill', () => {
  it.each([
    [false, false, []],
    [true, false, ['Analyzing video…']],
    [false, true, ['Generating viral video storyboard…']],
    [true, true, ['Analyzing video…', 'Generating viral video storyboard…']],
  ])('analyzing %s, storyboarding %s shows %j', async (analyzing, storyboarding, pills) => {
    view = await render(<FlowPill analyzing={analyzing} storyboarding={storyboarding} />)
    const status = view.container.querySelector('[role="status"]')!
    expect([...status.querySelectorAll('.workspace-flow-pill')].map((pill) => pill.textContent)).toEqual(pills)
  })
})
