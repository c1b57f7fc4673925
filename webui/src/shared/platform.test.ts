import { describe, expect, it } from 'vitest'
import { hostPlatform, platformClass } from './platform'

describe('platformClass', () => {
  it.each([
    ['Mozilla/5.0 (WINDOWS NT 10.0)', 'platform-windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'platform-mac'],
    ['Mozilla/5.0 (X11; Linux x86_64)', null],
  ])('%s gives %s', (agent, expected) => {
    expect(platformClass(agent)).toBe(expected)
  })
})

describe('hostPlatform', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)', 'mac'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
  ])('%s runs on %s', (agent, expected) => {
    expect(hostPlatform(agent)).toBe(expected)
  })
})
