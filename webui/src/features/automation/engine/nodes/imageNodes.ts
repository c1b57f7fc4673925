import type { JsonObject } from '../../../../shared/ipc/types'
import {
  buildDetailScreenPrompt,
  detailFullPageStem,
  detailScreenStem,
  detailSingleStem,
  detailStems,
  isSeedreamModel,
  mainImageStem,
  optionLabel,
  productOptionKeys,
  readDetailPrompts,
  sanitizeSellingPointName,
  sellingPlatformLabel,
  splitSellingPoints,
} from '../../../../shared/features/vocabulary'
import { fileNameOf, fileStem } from '../../../../shared/media/mediaFiles'
import { buildProductImageInput } from '../../../../shared/points/cloudInputs'
import { nodeProductType, errorToText } from '../../model'
import { NodeFailure } from '../run'
import {
  chooseOptionValues,
  clampCount,
  fetchOptions,
  groupTasks,
  planArgs,
  preparationGate,
  promptArgs,
  replyText,
  singleTask,
  step,
  trimmedText,
  type GenerationNode,
  type NodeContext,
} from './generation'

const mainGroupFailed = '创建主图套图任务组失败：'
const detailGroupFailed = '创建详情图分屏任务组失败：'
const sellingGroupFailed = '创建卖点转化图任务组失败：'

function imageInputBase(ctx: NodeContext<unknown>) {
  return { productImagePath: ctx.product.baseImagePath, outputDir: ctx.product.productDirPath }
}

export const mainImageNode: GenerationNode<'main_image'> = {
  key: 'main_image',
  missingConfig: '主图节点未配置或套图商品类型未加载',
  groupFailurePrefix: mainGroupFailed,
  finishMessage: () => '部分主图子任务未成功，请到任务记录查看详情',
  async submit(ctx) {
    const s = ctx.section
    const options = await fetchOptions(ctx, productOptionKeys.mainImageTypes)
    if (options.length === 0) throw new NodeFailure('未获取到主图类型选项')
    const types = await chooseOptionValues({
      mode: s.mode,
      smartCount: s.smartCount,
      manualValues: s.mainTypeValues,
      options,
      plan: (planCount) => ctx.deps.ipc.planMainImageTypes({ ...planArgs(ctx, s.platformId, options), planCount }),
      noPlanResult: 'AI 规划未返回主图类型',
      planFailurePrefix: '主图类型 AI 规划失败：',
      manualEmpty: '手动模式未选择有效主图类型',
    })
    const prompts = await step('主图套图提示词生成失败：', types.length, () =>
      Promise.all(
        types.map(async (type) => {
          const reply = await ctx.deps.ipc.generateProductSetPrompts({
            ...promptArgs(ctx, s.platformId),
            mainImageTypes: [type],
            detailImageTypes: [],
            generationLanguage: s.language,
          })
          const prompt = trimmedText((reply?.mainPrompts as JsonObject | undefined)?.[type])
          if (!prompt) throw new Error('主图提示词为空')
          return prompt
        }),
      ),
    )
    await preparationGate(
      ctx,
      nodeProductType.main_image,
      (status) => `套图商品类型未就绪（当前：${status}），无法提交主图生成任务`,
      types.length,
    )
    const labels = types.map((type) => optionLabel(type, options))
    const inputs = types.map((_, i) =>
      buildProductImageInput({
        ...imageInputBase(ctx),
        platformId: s.platformId,
        modelKey: s.modelKey,
        language: s.language,
        imageRatio: s.imageRatio,
        imageKind: 'main',
        prompt: prompts[i],
        customBaseName: mainImageStem(labels[i]),
      }),
    )
    const group = await step(mainGroupFailed, types.length, () =>
      ctx.deps.ipc.createTaskGroup(nodeProductType.main_image, inputs, ctx.token),
    )
    return groupTasks(
      group.root,
      group.children,
      labels.map((label, i) => label.trim() || `主图${i + 1}`),
    )
  },
}

export const detailImageNode: GenerationNode<'detail_image'> = {
  key: 'detail_image',
  missingConfig: '详情图节点未配置或详情商品类型未加载',
  groupFailurePrefix: detailGroupFailed,
  finishMessage: (awaited) =>
    awaited.group ? '部分详情图子任务未成功，请到任务记录查看' : '详情图整页生成未成功，请到任务记录查看',
  async submit(ctx) {
    const s = ctx.section
    const options = await fetchOptions(ctx, productOptionKeys.detailImageTypes)
    if (options.length === 0) throw new NodeFailure('未获取到详情分屏类型选项')
    const screens = await chooseOptionValues({
      mode: s.mode,
      smartCount: s.smartCount,
      manualValues: s.detailTypeValues,
      options,
      plan: (planCount) => ctx.deps.ipc.planDetailImageScreens({ ...planArgs(ctx, s.platformId, options), planCount }),
      noPlanResult: 'AI 规划未返回详情分屏',
      planFailurePrefix: '详情分屏 AI 规划失败：',
      manualEmpty: '手动模式未选择有效详情分屏',
    })
    const count = screens.length
    const errors: string[] = []
    let prompts: ReturnType<typeof readDetailPrompts>
    for (const structured of [true, false]) {
      try {
        const reply = await ctx.deps.ipc.generateProductSetPrompts({
          ...promptArgs(ctx, s.platformId),
          mainImageTypes: [],
          detailImageTypes: screens,
          detailStructuredLayout: structured,
          generationLanguage: s.language,
        })
        prompts = readDetailPrompts(reply, count)
      } catch (error) {
        errors.push(`${structured ? '结构化套图提示词：' : '整页套图提示词：'}${errorToText(error)}`)
      }
      if (prompts) break
    }
    if (!prompts) {
      const detail = errors.length > 0 ? errors.join('；') : '结构化与整页两次请求均未返回可用的详情提示词（detailPrompt / unifiedDesign）'
      throw new NodeFailure(`详情套图提示词无效：${detail}`, count)
    }
    await preparationGate(
      ctx,
      nodeProductType.detail_image,
      (status) => `详情图商品类型未就绪（当前：${status}），无法提交生成任务`,
      count,
    )
    const stems = detailStems(ctx.deps.translate)
    const labels = screens.map((screen) => optionLabel(screen, options))
    const common = {
      ...imageInputBase(ctx),
      platformId: s.platformId,
      modelKey: s.modelKey,
      language: s.language,
      imageRatio: s.unifiedImageRatio,
      imageKind: 'detail' as const,
    }
    if (prompts.kind === 'whole') {
      const input = buildProductImageInput({
        ...common,
        prompt: prompts.prompt,
        detailScreenCount: count,
        detailVerticalStitch: count > 1 && isSeedreamModel(s.modelKey),
        customBaseName: count > 1 ? detailFullPageStem(stems, count) : detailSingleStem(stems, labels[0]),
      })
      const task = await step('创建详情图整页任务失败：', count, () =>
        ctx.deps.ipc.createTask(nodeProductType.detail_image, input, ctx.token),
      )
      return singleTask(task.id, count > 1 ? `详情图整页（${count}屏）` : labels[0].trim() || '详情图')
    }
    const { unified, screens: screenPrompts } = prompts
    const inputs = screens.map((_, i) =>
      buildProductImageInput({
        ...common,
        prompt: buildDetailScreenPrompt({
          platformDisplayName: sellingPlatformLabel(s.platformId),
          unifiedDesignBody: unified,
          screenIndexZeroBased: i,
          screenBody: screenPrompts[i],
          screenLabel: labels[i],
        }),
        detailScreenCount: 1,
        detailMultiScreen: true,
        customBaseName: detailScreenStem(stems, i + 1, labels[i]),
      }),
    )
    const group = await step(detailGroupFailed, count, () =>
      ctx.deps.ipc.createTaskGroup(nodeProductType.detail_image, inputs, ctx.token),
    )
    return groupTasks(
      group.root,
      group.children,
      labels.map((label, i) => label.trim() || `第${i + 1}屏`),
    )
  },
}

export const sellingPointConversionNode: GenerationNode<'selling_point_conversion'> = {
  key: 'selling_point_conversion',
  missingConfig: '卖点转化图节点未配置或商品类型未加载',
  groupFailurePrefix: sellingGroupFailed,
  finishMessage: () => '部分卖点转化图子任务未成功，请到任务记录查看',
  async submit(ctx) {
    const s = ctx.section
    const points = splitSellingPoints(ctx.product.sellingPoints).slice(0, clampCount(s.conversionCount))
    const count = points.length
    if (count === 0) throw new NodeFailure('商品无有效卖点（请用中英文分号分隔多条卖点），无法生成卖点转化图')
    await preparationGate(
      ctx,
      nodeProductType.selling_point_conversion,
      (status) => `卖点转化图商品类型未就绪（当前：${status}），无法提交任务`,
      count,
    )
    const prompts = await step('卖点转化图提示词生成失败：', count, async () => {
      const collected: string[] = []
      for (const point of points) {
        const reply = await ctx.deps.ipc.generateSellingPointConversionPrompt({
          accessToken: ctx.token,
          baseImagePath: ctx.product.baseImagePath,
          extraProductImagePaths: [],
          platformId: s.platformId,
          generationLanguage: s.generationLanguage,
          aspectRatio: s.aspectRatio,
          productName: ctx.product.name,
          targetSellingPoint: point,
          promptLanguage: ctx.promptLanguage,
        })
        collected.push(trimmedText(reply?.prompt))
      }
      return collected
    })
    const blank = prompts.findIndex((prompt) => prompt === '')
    if (blank >= 0) throw new NodeFailure(`第 ${blank + 1} 条卖点提示词为空，请检查卖点内容或稍后重试`, count)
    const inputs = points.map((point, i) => ({
      image: ctx.product.baseImagePath,
      selling_points: point.trim(),
      generation_prompt: prompts[i],
      generation_language: s.generationLanguage,
      platform_id: s.platformId,
      model_key: s.modelKey,
      aspect_ratio: s.aspectRatio,
      output_dir: ctx.product.productDirPath.trim(),
      custom_base_name: sanitizeSellingPointName(point),
    }))
    const group = await step(sellingGroupFailed, count, () =>
      ctx.deps.ipc.createTaskGroup(nodeProductType.selling_point_conversion, inputs, ctx.token),
    )
    return groupTasks(
      group.root,
      group.children,
      points.map((point, i) => {
        const head = Array.from(point.trim()).slice(0, 24).join('')
        return head ? `卖点转化_${i + 1}_${head}` : `卖点${i + 1}`
      }),
    )
  },
}

export const amazonAPlusNode: GenerationNode<'amazon_a_plus'> = {
  key: 'amazon_a_plus',
  missingConfig: '亚马逊 A+ 节点未配置或商品类型未加载',
  finishMessage: () => 'A+ 生成任务未成功，请到任务记录查看',
  async submit(ctx) {
    const s = ctx.section
    const options = await fetchOptions(ctx, productOptionKeys.amazonAPlusModules)
    const modules = await chooseOptionValues({
      mode: s.mode,
      smartCount: s.smartCount,
      manualValues: s.moduleValues,
      options,
      plan: (planCount) => ctx.deps.ipc.planAmazonAPlusModules({ ...planArgs(ctx, 'amazon', options), planCount }),
      noPlanResult: 'AI 规划未返回 A+ 模块',
      planFailurePrefix: 'A+ 模块 AI 规划失败：',
      manualEmpty: '手动模式未选择有效 A+ 模块',
    })
    const prompt = await step('A+ 套图提示词生成失败：', 1, async () => {
      const reply = await ctx.deps.ipc.generateProductSetPrompts({
        ...promptArgs(ctx, 'amazon'),
        mainImageTypes: [],
        detailImageTypes: modules,
        amazonAPlusModuleRules: true,
        generationLanguage: s.language,
      })
      const text = replyText(reply, 'detailPrompt')
      if (!text) throw new Error('A+ 提示词为空')
      return text
    })
    await preparationGate(
      ctx,
      nodeProductType.amazon_a_plus,
      (status) => `A+ 商品类型未就绪（当前：${status}），无法提交生成任务`,
    )
    const stem = fileStem(fileNameOf(ctx.product.baseImagePath)).trim() || '图片'
    const input = {
      image: ctx.product.baseImagePath,
      extra_product_images: [],
      image_text_language: s.language,
      aspect_ratio: s.aspectRatio,
      image_kind: 'detail',
      model_key: s.modelKey,
      prompt,
      custom_base_name: stem + ctx.deps.translate('productWorkspace.shared.amazonAPlusFileSuffix'),
      output_dir: ctx.product.productDirPath,
    }
    const task = await step('创建 A+ 生成任务失败：', 1, () =>
      ctx.deps.ipc.createTask(nodeProductType.amazon_a_plus, input, ctx.token),
    )
    return singleTask(task.id, '亚马逊A+图')
  },
}
