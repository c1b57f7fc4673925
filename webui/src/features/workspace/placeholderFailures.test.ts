import { describe, expect, it } from 'vitest'
import { createBackendMessageLocalizer } from '../../shared/i18n/backendMessages'
import { createI18n } from '../../shared/i18n/instance'
import { failureReasonText } from './placeholderFailures'

async function describeIn(locale: 'en' | 'zh-CN') {
  const instance = await createI18n(locale)
  return createBackendMessageLocalizer({
    t: (key, params) => instance.t(key, params ?? {}) as string,
    exists: (key) => instance.exists(key),
  }).describeFailure
}

const en = await describeIn('en')
const zhCN = await describeIn('zh-CN')

describe('the failure reason of a placeholder', () => {
  it.each([
    ['a known backend text, localised', en, 'app_state_product_not_found', 'Product not found.'],
    ['a backend key in Chinese', zhCN, 'app_state_product_not_found', '未找到该商品。'],
    ['a known Chinese text in English', en, '未找到该素材。', 'Asset not found.'],
    ['any other text under the heading', en, '  too dark ', 'Reason for failure: too dark'],
    ['no text', en, '   ', null],
    ['no error at all', en, null, null],
  ])('%s', (_, describe, error, want) => {
    expect(failureReasonText(error, 'Reason for failure', describe)).toBe(want)
  })
})
