import { describe, expect, it } from 'vitest'
import type { WorkflowAutomationConfig } from '../model'
import { runWorkflowAutomationTask } from './runTask'
import { allDefinitions, automationRow, createAutomationBackend, fullConfig, type AutomationBackend } from '../../../test/automationBackend'

async function runWith(config: WorkflowAutomationConfig, setup: (backend: AutomationBackend) => void = () => undefined) {
  const backend = createAutomationBackend()
  setup(backend)
  const row = automationRow('r1', config)
  backend.rows.set('r1', row)
  await runWorkflowAutomationTask(row, { accessToken: 'tok', definitions: allDefinitions }, backend.deps)
  return backend
}

const inputsOf = (backend: AutomationBackend) => [
  ...backend.commands('create_task').map((p) => p.input as Record<string, unknown>),
  ...backend.commands('create_task_group').flatMap((p) => p.inputs as Record<string, unknown>[]),
]

describe('main image node', () => {
  it('plans in smart mode and orders the types by the plan', async () => {
    const backend = await runWith({ mainImage: { ...fullConfig.mainImage!, mode: 'smart', smartCount: 2, mainTypeValues: undefined } })
    expect(backend.commands('plan_main_image_types')[0]).toMatchObject({ planCount: 2, platform: 'taobao', accessToken: 'tok' })
    expect(inputsOf(backend).map((input) => input.custom_base_name)).toEqual(['scene-label', 'white-label'])
    expect(inputsOf(backend)[0]).toMatchObject({ image: '/ws/prod-1/base.png', output_dir: '/ws/prod-1', image_kind: 'main', prompt: 'prompt scene' })
  })

  it.each([
    ['a plan with no offered value', { plan_main_image_types: () => ({ values: ['bogus'] }) }, 'smart', '主图类型 AI 规划失败：AI 规划未返回主图类型', 1],
    ['no ticked type that is offered', {}, 'manual-bogus', '手动模式未选择有效主图类型', 1],
    ['no type options', { fetch_product_option: () => Promise.reject('offline') }, 'smart', '未获取到主图类型选项', 1],
    [
      'a blank prompt',
      { generate_product_set_prompts: (p: Record<string, unknown>) => ({ mainPrompts: { [(p.mainImageTypes as string[])[0]]: p.mainImageTypes?.toString() === 'white' ? ' ' : 'ok' } }) },
      'manual',
      '主图套图提示词生成失败：主图提示词为空',
      2,
    ],
    ['a type that is not prepared', { get_product_preparation_status: () => ({ status: 'not_ready' }) }, 'manual', '套图商品类型未就绪（当前：not_ready），无法提交主图生成任务', 2],
    ['a preparation status without a status', { get_product_preparation_status: () => ({}) }, 'manual', '套图商品类型未就绪（当前：unknown），无法提交主图生成任务', 2],
    ['a failed group creation', { create_task_group: () => Promise.reject('no points') }, 'manual', '创建主图套图任务组失败：no points', 2],
  ] as const)('fails the node on %s without creating tasks', async (_, handlers, mode, message, failedTotal) => {
    const mainImage = {
      ...fullConfig.mainImage!,
      mode: mode === 'smart' ? ('smart' as const) : ('manual' as const),
      mainTypeValues: mode === 'manual-bogus' ? ['nope'] : ['white', 'scene'],
    }
    const backend = await runWith({ mainImage }, (b) => Object.assign(b.handlers, handlers))
    expect(backend.node('r1', 'main_image')).toMatchObject({ status: 'failed', generatedTotal: 0, failedTotal, errorMessage: message })
    expect(backend.tasks.size).toBe(0)
  })
})

describe('detail image node', () => {
  it('makes one task per screen from a structured answer', async () => {
    const backend = await runWith({ detailImage: fullConfig.detailImage })
    const inputs = inputsOf(backend)
    expect(inputs.map((input) => input.custom_base_name)).toEqual(['«detailImageShort»_1_hero-label', '«detailImageShort»_2_spec-label'])
    expect(inputs[0]).toMatchObject({ detail_screen_count: 1, detail_multi_screen: true, image_ratio: '3:4' })
    expect(inputs[0].prompt).toContain('unified')
    expect(inputs[0].prompt).toContain('screen hero')
  })

  it.each([
    ['two screens with a seedream model', ['hero', 'spec'], 'seedream-4', { detail_screen_count: 2, detail_vertical_stitch: true, custom_base_name: '«detailImageFullPageFileStem»_2«detailImageScreenUnit»' }],
    ['one screen', ['hero'], 'seedream-4', { detail_screen_count: 1, custom_base_name: '«detailImageShort»_hero-label' }],
    ['two screens with another model', ['hero', 'spec'], 'flux', { detail_screen_count: 2 }],
  ])('falls back to one whole-page task: %s', async (_, screens, modelKey, expected) => {
    const backend = await runWith({ detailImage: { ...fullConfig.detailImage!, modelKey, detailTypeValues: screens } }, (b) => {
      // The structured answer has the wrong screen count but a whole-page prompt.
      b.handlers.generate_product_set_prompts = () => ({ detailPrompt: ' page ', detailUnifiedDesign: 'u', detailScreenPrompts: ['only one', 'x', 'y'] })
    })
    expect(backend.commands('generate_product_set_prompts')).toHaveLength(1)
    expect(backend.commands('create_task')).toHaveLength(1)
    const input = inputsOf(backend)[0]
    expect(input).toMatchObject({ ...expected, prompt: 'page' })
    if (modelKey !== 'seedream-4' || screens.length === 1) expect(input.detail_vertical_stitch).toBeUndefined()
    expect(backend.node('r1', 'detail_image')?.status).toBe('success')
  })

  it('asks for a whole page after a failed structured request and reports both failures', async () => {
    const backend = await runWith({ detailImage: fullConfig.detailImage }, (b) => {
      b.handlers.generate_product_set_prompts = (p) => Promise.reject(p.detailStructuredLayout ? 'timeout' : 'bad reply')
    })
    expect(backend.commands('generate_product_set_prompts').map((p) => p.detailStructuredLayout)).toEqual([true, false])
    expect(backend.node('r1', 'detail_image')).toMatchObject({
      status: 'failed',
      failedTotal: 2,
      errorMessage: '详情套图提示词无效：结构化套图提示词：timeout；整页套图提示词：bad reply',
    })
  })
})

describe('selling-point conversion node', () => {
  it.each([
    [2, ['保温', '耐摔']],
    [5, ['保温', '耐摔', '轻便']],
  ])('with conversionCount %i makes one task per selling point up to the count', async (conversionCount, points) => {
    const backend = await runWith({ sellingPointConversion: { ...fullConfig.sellingPointConversion!, conversionCount } })
    const inputs = inputsOf(backend)
    expect(inputs.map((input) => input.selling_points)).toEqual(points)
    expect(inputs[0]).toMatchObject({ generation_prompt: 'sp 保温', custom_base_name: '保温', output_dir: '/ws/prod-1' })
  })

  it('fails without selling points', async () => {
    const backend = await runWith({ sellingPointConversion: fullConfig.sellingPointConversion }, (b) => {
      b.handlers.analyze_product_image = () => ({ productName: 'Mug', sellingPoints: ' ；; ' })
    })
    expect(backend.node('r1', 'selling_point_conversion')).toMatchObject({
      status: 'failed',
      failedTotal: 1,
      errorMessage: '商品无有效卖点（请用中英文分号分隔多条卖点），无法生成卖点转化图',
    })
  })

  it('names the selling point whose prompt came back blank', async () => {
    const backend = await runWith({ sellingPointConversion: fullConfig.sellingPointConversion }, (b) => {
      b.handlers.generate_selling_point_conversion_prompt = (p) => ({ prompt: p.targetSellingPoint === '耐摔' ? '' : 'ok' })
    })
    expect(backend.node('r1', 'selling_point_conversion')).toMatchObject({
      failedTotal: 2,
      errorMessage: '第 2 条卖点提示词为空，请检查卖点内容或稍后重试',
    })
  })
})

describe('single-task nodes', () => {
  it('builds the A+ input from the base image name and the translated suffix', async () => {
    const backend = await runWith({ amazonAPlus: fullConfig.amazonAPlus })
    expect(backend.commands('plan_amazon_a_plus_modules')).toHaveLength(0)
    expect(backend.commands('generate_product_set_prompts')[0]).toMatchObject({ platform: 'amazon', amazonAPlusModuleRules: true, detailImageTypes: ['banner'] })
    expect(inputsOf(backend)[0]).toMatchObject({ custom_base_name: 'base«amazonAPlusFileSuffix»', image_kind: 'detail', extra_product_images: [] })
  })

  it.each([
    ['vidu-q2-pro-fast', 15, 10],
    ['kling', 3, 4],
    ['kling', undefined, 5],
  ])('clamps the main product video of %s from %s s to %i s', async (modelKey, durationSeconds, expected) => {
    const backend = await runWith({ mainProductVideo: { ...fullConfig.mainProductVideo!, modelKey, durationSeconds: durationSeconds as number } })
    expect(backend.commands('generate_main_product_video_script')[0]).toMatchObject({ durationSeconds: expected, narrationEnabled: true, subtitlesEnabled: false })
    expect(backend.commands('resolve_incremental_file_path')[0]).toEqual({ desiredPath: '/ws/prod-1/base«mainProductVideoFileSuffix».mp4' })
    expect(inputsOf(backend)[0]).toMatchObject({ duration: expected, composition_modules: '["opening"]', custom_base_name: 'base«mainProductVideoFileSuffix»' })
  })

  it('labels the spoken commerce host from the definition and marks blanks unspecified', async () => {
    const backend = await runWith({ spokenCommerceVideo: fullConfig.spokenCommerceVideo })
    expect(backend.commands('generate_spoken_commerce_video_prompt')[0]).toMatchObject({
      hostGenderLabel: '女',
      hostSkinLabel: '（未指定）',
      hostAgeLabel: 'young',
      durationSeconds: 4,
    })
    expect(inputsOf(backend)[0]).toMatchObject({ extra_prompt: 'spoken', custom_base_name: '«spokenCommerceVideo»', model_gender: 'female' })
  })

  it.each([
    ['a missing definition', { spoken_commerce_video: null }, 'prod-1', '口播带货视频节点未配置或商品类型未加载'],
    ['a product that was never created', {}, '', '商品尚未创建，无法执行该节点'],
  ])('fails on %s', async (_, definitionPatch, productId, message) => {
    const backend = createAutomationBackend()
    backend.products.set('prod-1', { id: 'prod-1', name: 'Mug', sellingPoints: '', baseImagePath: '/b.png', productDirPath: '/ws' })
    const row = automationRow('r1', { spokenCommerceVideo: fullConfig.spokenCommerceVideo }, { productId })
    backend.rows.set('r1', row)
    const options = { accessToken: 'tok', definitions: { ...allDefinitions, ...definitionPatch }, onlyNodeKey: 'spoken_commerce_video' as const }
    await runWorkflowAutomationTask(row, options, backend.deps)
    expect(backend.node('r1', 'spoken_commerce_video')).toMatchObject({ status: 'failed', errorMessage: message })
    expect(backend.tasks.size).toBe(0)
  })

  it.each([
    ['generate_main_product_video_script', '主图视频脚本/提示词生成失败：command generate_main_product_video_script is not available yet'],
  ])('fails only its node when %s fails', async (command, message) => {
    const config = { mainProductVideo: fullConfig.mainProductVideo, spokenCommerceVideo: fullConfig.spokenCommerceVideo }
    const backend = await runWith(config, (b) => {
      b.handlers[command] = () => Promise.reject(`command ${command} is not available yet`)
    })
    expect(backend.node('r1', 'main_product_video')).toMatchObject({ status: 'failed', errorMessage: message })
    expect(backend.node('r1', 'spoken_commerce_video')?.status).not.toBe('pending')
    expect(backend.rows.get('r1')?.errorMessage).toBeNull()
  })
})
