import { describe, expect, it } from 'vitest'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import type { WorkflowAutomationConfig } from '../model'
import {
  buildWorkflowAutomationConfig,
  canConfirm,
  clampCount,
  initialDialogSettings,
  resolveDialogSettings,
  toggleTick,
  videoDurationSeconds,
  type AutomationOptionLists,
  type WorkflowDialogSettings,
} from './dialogSettings'
import { estimateWorkflowAutomationPoints } from './estimate'
import { buildWorkflowAutomationRows } from './newRows'
import { fixtureProducts, fixtureRules } from '../../../test/automationFixtures'
import type { WorkflowProductDefinitions } from '../engine/deps'

const t = (key: string) => key
const options = (...values: string[]) => values.map((value) => ({ label: `label ${value}`, value }))
const lists: AutomationOptionLists = {
  mainImageTypes: options('white', 'scene', 'detail'),
  detailImageTypes: options('hero', 'size'),
  amazonAPlusModules: options('banner'),
  mainVideoTypes: options('shot-a', 'shot-b'),
}

function configOf(
  edit: (s: WorkflowDialogSettings) => void = () => undefined,
  products: WorkflowProductDefinitions = fixtureProducts(),
): WorkflowAutomationConfig {
  const settings = initialDialogSettings()
  edit(settings)
  return buildWorkflowAutomationConfig(settings, resolveDialogSettings(settings, products, t), lists)
}

describe('automation configuration from the dialog', () => {
  it('writes the three nodes that start switched on, with values chosen from the products', () => {
    expect(configOf()).toEqual({
      mainImage: {
        enabled: true,
        platformId: 'amazon',
        modelKey: 'seedream-4',
        language: '简体中文',
        imageRatio: '1:1',
        mode: 'smart',
        smartCount: 3,
      },
      detailImage: {
        enabled: true,
        platformId: 'amazon',
        modelKey: 'seedream-4',
        language: '简体中文',
        unifiedImageRatio: '3:4',
        mode: 'smart',
        smartCount: 3,
      },
      sellingPointConversion: {
        enabled: true,
        conversionCount: 3,
        modelKey: 'nano-banana',
        generationLanguage: 'English',
        platformId: 'amazon',
        aspectRatio: '1:1',
      },
    })
  })

  it('writes ticked values in ticking order in manual mode, and no count', () => {
    const config = configOf((s) => {
      s.mainImage.mode = 'manual'
      s.mainImage.ticked = toggleTick(toggleTick(toggleTick([], 'detail'), 'white'), 'gone')
      s.mainImage.count = 7
    })
    expect(config.mainImage).toMatchObject({ mode: 'manual', mainTypeValues: ['detail', 'white'] })
    expect(config.mainImage).not.toHaveProperty('smartCount')
  })

  it('keeps a product choice that is offered and replaces one that is not', () => {
    const config = configOf((s) => {
      s.mainImage.modelKey = 'gpt-image'
      s.sellingPoint.modelKey = 'retired-model'
    })
    expect(config.mainImage?.modelKey).toBe('gpt-image')
    expect(config.sellingPointConversion?.modelKey).toBe('nano-banana')
  })

  // The detail fixture has no platform field, so the built-in list stands in.
  it.each([
    ['the first built-in platform without a field', undefined, '', 'amazon'],
    ['the field default among the built-in platforms', { default: 'tmall' }, '', 'tmall'],
    ['the current built-in platform over the default', { default: 'tmall' }, 'ozon', 'ozon'],
    ['the first built-in platform for a default it lacks', { default: 'nowhere' }, '', 'amazon'],
  ])('picks %s', (_, field, current, expected) => {
    const products = fixtureProducts()
    const detail = products.detail_image!
    const fields = field ? [...detail.form.fields, { key: 'platform_id', label: 'platform', type: 'text', required: false, ...field }] : detail.form.fields
    const config = configOf((s) => (s.detailImage.platformId = current), { ...products, detail_image: { ...detail, form: { fields } } })
    expect(config.detailImage?.platformId).toBe(expected)
  })

  it('limits the fast video model to its resolutions and durations', () => {
    const products = fixtureProducts()
    const settings = initialDialogSettings()
    settings.mainVideo.modelKey = 'vidu-q2-pro-fast'
    settings.spokenVideo.enabled = true
    const resolved = resolveDialogSettings(settings, products, t)
    expect(resolved.mainVideo.resolution.options.map((o) => o.value)).toEqual(['720p', '1080p'])
    expect(resolved.mainVideo.duration.options.map((o) => o.value)).toEqual(['5', '10'])
    expect(resolved.spokenVideo.duration.options.map((o) => o.value)).toEqual(['5', '8', '10'])

    settings.mainVideo.modelKey = 'kling'
    expect(resolveDialogSettings(settings, products, t).mainVideo.resolution.options.map((o) => o.value)).toEqual(['480p', '720p'])
  })

  it('never stores more than ten seconds for the fast model', () => {
    const config = configOf((s) => {
      s.spokenVideo.enabled = true
      s.mainVideo.enabled = true
      s.mainVideo.modelKey = 'vidu-q2-pro-fast'
      s.mainVideo.duration = '15'
      s.mainVideo.ticked = ['shot-b', 'shot-a']
    })
    // The spoken video starts from its product default of 12 s, which the fast model does not offer.
    expect(config.spokenCommerceVideo).toMatchObject({ modelKey: 'vidu-q2-pro-fast', durationSeconds: 5, resolution: '720p' })
    expect(config.mainProductVideo).toMatchObject({
      durationSeconds: 5,
      narrationEnabled: 'true',
      subtitlesEnabled: 'true',
      compositionModuleValues: ['shot-b', 'shot-a'],
    })
  })

  it('starts the spoken video from its product default duration when the model offers it', () => {
    const products = fixtureProducts()
    const spoken = products.spoken_commerce_video!
    const withSlowModel = {
      ...spoken,
      form: { fields: spoken.form.fields.map((f) => (f.key === 'model_key' ? { ...f, options: ['kling'] } : f)) },
    }
    const config = configOf((s) => (s.spokenVideo.enabled = true), { ...products, spoken_commerce_video: withSlowModel })
    expect(config.spokenCommerceVideo).toMatchObject({ modelKey: 'kling', durationSeconds: 12 })
  })

  it.each([
    ['abc', 1],
    [0, 1],
    [-3, 1],
    [2.4, 2],
    [51, 50],
    ['7', 7],
  ])('clamps the typed count %s to %i', (typed, expected) => {
    expect(clampCount(typed)).toBe(expected)
  })

  it.each([
    ['', 'kling', 5, 5],
    ['abc', 'kling', 10, 10],
    [3, 'kling', 5, 4],
    [15, 'vidu-q2-pro-fast', 5, 10],
    [12.6, 'kling', 5, 13],
    [20, 'kling', 5, 15],
  ])('takes the duration %s of %s (fallback %i) as %i s', (value, model, fallback, expected) => {
    expect(videoDurationSeconds(value, model, fallback)).toBe(expected)
  })
})

describe('points estimate of one image', () => {
  const estimate = (config: WorkflowAutomationConfig, products = fixtureProducts()) =>
    estimateWorkflowAutomationPoints(config, products, fixtureRules)

  it('adds every switched-on section at its count', () => {
    // 3 main images at 10, 3 detail screens at 8, 3 conversion images at 5.
    expect(estimate(configOf())).toBe(69)
  })

  it('prices a detail ratio the product offers, and falls back for one it does not', () => {
    expect(estimate(configOf((s) => (s.detailImage.screenRatio = '9:16')))).toBe(69 + 24)
    const config = configOf()
    config.detailImage!.unifiedImageRatio = '4:5'
    expect(estimate(config)).toBe(69)
  })

  it('prices the videos by their duration', () => {
    const config = configOf((s) => {
      s.mainImage.enabled = false
      s.detailImage.enabled = false
      s.sellingPoint.enabled = false
      s.amazonAPlus.enabled = true
      s.mainVideo.enabled = true
      s.mainVideo.duration = '10'
      s.mainVideo.ticked = ['shot-a']
      s.spokenVideo.enabled = true
    })
    expect(estimate(config)).toBe(20 + 60 + 40)
  })

  it.each([
    ['manual main images without a ticked type', (s: WorkflowDialogSettings) => (s.mainImage.mode = 'manual')],
    ['a main video without shots', (s: WorkflowDialogSettings) => (s.mainVideo.enabled = true)],
  ])('is unknown for %s', (_, edit) => {
    expect(estimate(configOf(edit))).toBeNull()
  })

  it('is unknown when a switched-on node has no product', () => {
    expect(estimate(configOf(), { ...fixtureProducts(), selling_point_conversion: null })).toBeNull()
  })

  it('prices the videos by every priced field their nodes submit', () => {
    const rules = [
      ...fixtureRules.filter((rule) => rule.productType !== featureProductTypes.productImageVideo),
      { productType: featureProductTypes.productImageVideo, modelKey: '', pointsCost: 30, pointsCostParams: { ratio: { '9:16': 3 } } },
    ]
    const config = configOf((s) => {
      s.mainImage.enabled = false
      s.detailImage.enabled = false
      s.sellingPoint.enabled = false
      s.mainVideo.enabled = true
      s.mainVideo.ticked = ['shot-a']
    })
    config.mainProductVideo!.ratio = '9:16'
    expect(estimateWorkflowAutomationPoints(config, fixtureProducts(), rules)).toBe(90)
  })
})

describe('confirm action', () => {
  const context = { accessToken: 'token', fileCount: 3, total: 120, balance: 120, busy: false }

  function allowed(edit: (s: WorkflowDialogSettings) => void, overrides: Partial<typeof context> = {}, lists2 = lists) {
    const products = fixtureProducts()
    const settings = initialDialogSettings()
    edit(settings)
    return canConfirm(settings, resolveDialogSettings(settings, products, t), products, lists2, { ...context, ...overrides })
  }
  const none = () => undefined

  it('is allowed with a token, files and enough points', () => {
    expect(allowed(none)).toBe(true)
  })

  it.each([
    ['the balance is below the total', none, { balance: 100 }],
    ['no file is picked', none, { fileCount: 0 }],
    ['the token is blank', none, { accessToken: '  ' }],
    ['a create is running', none, { busy: true }],
    ['manual main images have no tick', (s: WorkflowDialogSettings) => (s.mainImage.mode = 'manual'), {}],
    ['the main video has no shot', (s: WorkflowDialogSettings) => (s.mainVideo.enabled = true), {}],
  ])('is refused when %s', (_, edit, overrides) => {
    expect(allowed(edit, overrides)).toBe(false)
  })

  it('is refused while a switched-on node lacks its option list', () => {
    expect(allowed(none, {}, { ...lists, detailImageTypes: [] })).toBe(false)
    expect(allowed((s) => (s.detailImage.enabled = false), {}, { ...lists, detailImageTypes: [] })).toBe(true)
  })
})

describe('new rows', () => {
  it('writes one queued row per image with a shared batch and fresh node list', () => {
    let next = 0
    const config = configOf((s) => {
      s.detailImage.enabled = false
      s.sellingPoint.enabled = false
    })
    const rows = buildWorkflowAutomationRows(config, ['/a.png', '/b.png'], { newId: () => `id-${next++}`, now: () => 42 })
    expect(rows.map((row) => [row.id, row.batchId, row.sourceImagePath])).toEqual([
      ['id-1', 'id-0', '/a.png'],
      ['id-2', 'id-0', '/b.png'],
    ])
    expect(rows[0]).toMatchObject({
      productId: '',
      productName: '',
      productBaseImagePath: '',
      status: 'queued',
      executedNodes: 0,
      failedNodes: 0,
      errorMessage: null,
      createdAt: 42,
      updatedAt: 42,
    })
    expect(JSON.parse(rows[0].configJson)).toEqual(config)
    const nodes = JSON.parse(rows[0].nodesStateJson) as { key: string; enabled: boolean; status: string }[]
    expect(nodes.map((n) => `${n.key}:${n.enabled}:${n.status}`)).toEqual([
      'product_creation:true:pending',
      'main_image:true:pending',
      'detail_image:false:skipped',
      'selling_point_conversion:false:skipped',
      'amazon_a_plus:false:skipped',
      'main_product_video:false:skipped',
      'spoken_commerce_video:false:skipped',
    ])
  })
})
