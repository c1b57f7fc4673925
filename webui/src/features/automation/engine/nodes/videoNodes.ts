import { productOptionKeys } from '../../../../shared/features/vocabulary'
import { optionsForField } from '../../../../shared/forms/taskFormState'
import { choiceLabel, mainVideoDesiredPath } from '../../../../shared/features/videoSettings'
import { fileNameOf, fileStem } from '../../../../shared/media/mediaFiles'
import { nodeProductType } from '../../model'
import { NodeFailure } from '../run'
import {
  fetchOptions,
  preparationGate,
  replyText,
  singleTask,
  step,
  videoDuration,
  type GenerationNode,
} from './generation'

const isOn = (value: unknown) => value === 'true' || value === '1'

export const mainProductVideoNode: GenerationNode<'main_product_video'> = {
  key: 'main_product_video',
  missingConfig: '主图视频节点未配置或商品类型未加载',
  finishMessage: () => '主图视频生成未成功，请到任务记录查看',
  async submit(ctx) {
    const s = ctx.section
    const offered = new Set((await fetchOptions(ctx, productOptionKeys.mainVideoTypes)).map((o) => o.value))
    const configured = Array.isArray(s.compositionModuleValues) ? s.compositionModuleValues : []
    const modules = [...new Set(configured.filter((v) => typeof v === 'string' && offered.has(v)))]
    if (modules.length === 0) throw new NodeFailure('未选择有效的主图视频镜头模块')
    const duration = videoDuration(s.durationSeconds, 5, s.modelKey)
    const script = await step('主图视频脚本/提示词生成失败：', 1, async () => {
      const reply = await ctx.deps.ipc.generateMainProductVideoScript({
        accessToken: ctx.token,
        baseImagePath: ctx.product.baseImagePath,
        firstFrameImagePath: null,
        extraProductImagePaths: [],
        compositionModules: modules,
        durationSeconds: duration,
        generationLanguage: s.generationLanguage,
        narrationEnabled: isOn(s.narrationEnabled),
        subtitlesEnabled: isOn(s.subtitlesEnabled),
        productName: ctx.product.name,
        sellingPoints: ctx.product.sellingPoints,
        promptLanguage: ctx.promptLanguage,
      })
      const text = replyText(reply, 'prompt')
      if (!text) throw new Error('主图视频脚本为空')
      return text
    })
    await preparationGate(
      ctx,
      nodeProductType.main_product_video,
      (status) => `主图视频商品类型未就绪（当前：${status}），无法提交任务`,
    )
    const desired = mainVideoDesiredPath(
      ctx.product.productDirPath,
      ctx.product.baseImagePath,
      ctx.deps.translate('productWorkspace.shared.mainProductVideoFileSuffix'),
      '商品图',
    )
    const freePath = await step('解析输出路径失败：', 1, () => ctx.deps.ipc.resolveIncrementalFilePath(desired))
    const input = {
      image: ctx.product.baseImagePath,
      model_key: s.modelKey,
      generation_language: s.generationLanguage,
      product_name: ctx.product.name,
      selling_points: ctx.product.sellingPoints,
      prompt: script,
      resolution: s.resolution,
      ratio: s.ratio,
      duration,
      narration_enabled: s.narrationEnabled,
      subtitles_enabled: s.subtitlesEnabled,
      custom_base_name: fileStem(fileNameOf(freePath)),
      output_dir: ctx.product.productDirPath,
      composition_modules: JSON.stringify(modules),
    }
    const task = await step('创建主图视频任务失败：', 1, () =>
      ctx.deps.ipc.createTask(nodeProductType.main_product_video, input, ctx.token),
    )
    return singleTask(task.id, '主图视频')
  },
}

const hostFields = ['model_gender', 'model_skin_tone', 'model_age_stage', 'model_race'] as const

export const spokenCommerceVideoNode: GenerationNode<'spoken_commerce_video'> = {
  key: 'spoken_commerce_video',
  missingConfig: '口播带货视频节点未配置或商品类型未加载',
  finishMessage: () => '口播带货视频生成未成功，请到任务记录查看',
  async submit(ctx) {
    const s = ctx.section
    const duration = videoDuration(s.durationSeconds, 10, s.modelKey)
    const configured = {
      model_gender: s.modelGender,
      model_skin_tone: s.modelSkinTone,
      model_age_stage: s.modelAgeStage,
      model_race: s.modelRace,
    }
    const [gender, skin, age, race] = hostFields.map((key) => {
      const options = optionsForField(ctx.definition, key, { model_key: s.modelKey })
      return choiceLabel(options, configured[key], '（未指定）')
    })
    const prompt = await step('口播带货视频提示词生成失败：', 1, async () => {
      const reply = await ctx.deps.ipc.generateSpokenCommerceVideoPrompt({
        accessToken: ctx.token,
        baseImagePath: ctx.product.baseImagePath,
        extraProductImagePaths: [],
        productName: ctx.product.name,
        sellingPoints: ctx.product.sellingPoints,
        generationLanguage: s.generationLanguage,
        durationSeconds: duration,
        resolution: s.resolution,
        ratio: s.ratio,
        hostGenderLabel: gender,
        hostSkinLabel: skin,
        hostAgeLabel: age,
        hostRaceLabel: race,
        promptLanguage: ctx.promptLanguage,
      })
      const text = replyText(reply, 'prompt')
      if (!text) throw new Error('口播视频提示词为空')
      return text
    })
    await preparationGate(
      ctx,
      nodeProductType.spoken_commerce_video,
      (status) => `口播视频商品类型未就绪（当前：${status}），无法提交任务`,
    )
    const input = {
      image: ctx.product.baseImagePath,
      model_key: s.modelKey,
      ...configured,
      product_name: ctx.product.name,
      selling_points: ctx.product.sellingPoints,
      generation_language: s.generationLanguage,
      resolution: s.resolution,
      ratio: s.ratio,
      duration,
      output_dir: ctx.product.productDirPath.trim(),
      custom_base_name: ctx.deps.translate('productWorkspace.features.spokenCommerceVideo'),
      extra_prompt: prompt,
    }
    const task = await step('创建口播带货视频任务失败：', 1, () =>
      ctx.deps.ipc.createTask(nodeProductType.spoken_commerce_video, input, ctx.token),
    )
    return singleTask(task.id, '口播带货视频')
  },
}
