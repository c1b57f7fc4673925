// Product analysis, plans and prompt generation through the cloud.
import type { CommandCall, Token } from '../commandCall'
import type { JsonObject } from '../types'

interface PlanArgs {
  accessToken: Token
  platform: string
  productName: string
  sellingPoints: string
  productImagePath: string
  candidates: unknown
  // Left out by the workspace dialogs, which plan in the cloud's own language.
  promptLanguage?: string
  planCount?: number
}

interface PromptProductArgs {
  accessToken: Token
  platform: string
  productName: string
  sellingPoints: string
  productImagePath: string
  extraProductImagePaths?: string[]
  referenceImagePaths?: string[]
}

function clampPlanCount(value: unknown): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined
  return Math.min(50, Math.max(1, Math.floor(value)))
}

function replaceStoryboardDuration(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value >= 2 ? Math.min(15, value) : 5
}

function viralReplicaDuration(value: unknown): number {
  const rounded = Math.round(Number(value))
  return Number.isFinite(rounded) && rounded >= 4 ? Math.min(15, rounded) : 5
}

function trimmedOrEmpty(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

// The leading keys shared by the two detail-prompt commands, in their order.
function promptProduct(a: PromptProductArgs): JsonObject {
  return {
    accessToken: a.accessToken,
    platform: a.platform,
    productName: a.productName,
    sellingPoints: a.sellingPoints,
    productImagePath: a.productImagePath,
    extraProductImagePaths: a.extraProductImagePaths ?? [],
    referenceImagePaths: a.referenceImagePaths ?? [],
  }
}

export function analysisCommands({ withPayload }: CommandCall) {
  const plan = (command: string, a: PlanArgs) =>
    withPayload<{ values: unknown[] }>(command, {
      accessToken: a.accessToken,
      platform: a.platform,
      productName: a.productName,
      sellingPoints: a.sellingPoints,
      productImagePath: a.productImagePath,
      candidates: a.candidates,
      promptLanguage: a.promptLanguage,
      planCount: clampPlanCount(a.planCount),
    })
  return {
    analyzeProductImage: (accessToken: Token, imagePath: string, generationLanguage: string) =>
      withPayload<{ productName: string; sellingPoints: string }>('analyze_product_image', {
        accessToken,
        imagePath,
        generationLanguage,
      }),
    planMainImageTypes: (a: PlanArgs) => plan('plan_main_image_types', a),
    planDetailImageScreens: (a: PlanArgs) => plan('plan_detail_image_screens', a),
    planAmazonAPlusModules: (a: PlanArgs) => plan('plan_amazon_a_plus_modules', a),
    generateProductSetPrompts: (
      a: PromptProductArgs & {
        mainImageTypes: unknown
        detailImageTypes: unknown
        // Left out when not given.
        detailStructuredLayout?: unknown
        amazonAPlusModuleRules?: unknown
        marketingContentTypeRules?: unknown
        marketingAdPlatformTypeRules?: unknown
        generationLanguage?: string
        promptLanguage: string
      },
    ) =>
      withPayload<JsonObject>('generate_product_set_prompts', {
        ...promptProduct(a),
        mainImageTypes: a.mainImageTypes,
        detailImageTypes: a.detailImageTypes,
        detailStructuredLayout: a.detailStructuredLayout,
        amazonAPlusModuleRules: a.amazonAPlusModuleRules,
        marketingContentTypeRules: a.marketingContentTypeRules,
        marketingAdPlatformTypeRules: a.marketingAdPlatformTypeRules,
        generationLanguage: a.generationLanguage,
        promptLanguage: a.promptLanguage,
      }),
    generateDetailScreenPrompt: (
      a: PromptProductArgs & {
        unifiedDesignSnapshot: unknown
        targetScreenIndex: number
        screenOrder: unknown
        screenPrompts: unknown
        generationLanguage: string
        promptLanguage: string
      },
    ) =>
      withPayload<{ screenIndex: number; screenPrompt: string }>('generate_detail_screen_prompt', {
        ...promptProduct(a),
        unifiedDesignSnapshot: a.unifiedDesignSnapshot,
        targetScreenIndex: a.targetScreenIndex,
        screenOrder: a.screenOrder,
        screenPrompts: a.screenPrompts,
        generationLanguage: a.generationLanguage,
        promptLanguage: a.promptLanguage,
      }),
    generateProductScenePrompt: (accessToken: Token, baseImagePath: string, sceneImagePath: string, promptLanguage: string) =>
      withPayload<{ prompt: string }>('generate_product_scene_prompt', {
        accessToken,
        baseImagePath,
        sceneImagePath,
        promptLanguage,
      }),
    generateMainProductVideoScript: (a: {
      accessToken: Token
      baseImagePath: string
      firstFrameImagePath?: string | null
      extraProductImagePaths: string[]
      compositionModules: unknown
      durationSeconds: number
      generationLanguage: string
      narrationEnabled: boolean
      subtitlesEnabled: boolean
      productName: string
      sellingPoints: string
      promptLanguage: string
    }) =>
      withPayload<JsonObject>('generate_main_product_video_script', {
        accessToken: a.accessToken,
        baseImagePath: a.baseImagePath,
        firstFrameImagePath: trimmedOrEmpty(a.firstFrameImagePath) || null,
        extraProductImagePaths: a.extraProductImagePaths,
        compositionModules: a.compositionModules,
        durationSeconds: a.durationSeconds,
        generationLanguage: a.generationLanguage,
        narrationEnabled: a.narrationEnabled,
        subtitlesEnabled: a.subtitlesEnabled,
        productName: a.productName,
        sellingPoints: a.sellingPoints,
        promptLanguage: a.promptLanguage,
      }),
    async generateVideoProductReplaceStoryboardScript(a: {
      accessToken: Token
      referenceVideoPath: string
      durationSeconds: unknown
      replaceSubjectName: string
    }) {
      const replaceSubjectName = trimmedOrEmpty(a.replaceSubjectName)
      if (!replaceSubjectName) throw new Error('请填写被替换商品主体名称。')
      return withPayload<{ prompt: string }>('generate_video_product_replace_storyboard_script', {
        accessToken: a.accessToken,
        referenceVideoPath: a.referenceVideoPath,
        durationSeconds: replaceStoryboardDuration(a.durationSeconds),
        replaceSubjectName,
      })
    },
    generateViralVideoReplicaStoryboardPrompt: (a: {
      accessToken: Token
      referenceVideoPath: string
      baseImagePath: string
      extraProductImagePaths: string[]
      characterImagePath?: string | null
      durationSeconds: unknown
      productName?: string
      sellingPoints?: string
      promptLanguage: string
    }) =>
      withPayload<JsonObject>('generate_viral_video_replica_storyboard_prompt', {
        accessToken: a.accessToken,
        referenceVideoPath: a.referenceVideoPath,
        baseImagePath: a.baseImagePath,
        extraProductImagePaths: a.extraProductImagePaths,
        characterImagePath: a.characterImagePath ?? null,
        durationSeconds: viralReplicaDuration(a.durationSeconds),
        productName: trimmedOrEmpty(a.productName),
        sellingPoints: trimmedOrEmpty(a.sellingPoints),
        promptLanguage: a.promptLanguage,
      }),
    generateSpokenCommerceVideoPrompt: (a: {
      accessToken: Token
      baseImagePath: string
      extraProductImagePaths: string[]
      productName: string
      sellingPoints: string
      generationLanguage: string
      durationSeconds: number
      resolution: string
      ratio: string
      hostGenderLabel: string
      hostSkinLabel: string
      hostAgeLabel: string
      hostRaceLabel: string
      promptLanguage: string
    }) =>
      withPayload<{ prompt: string }>('generate_spoken_commerce_video_prompt', {
        accessToken: a.accessToken,
        baseImagePath: a.baseImagePath,
        extraProductImagePaths: a.extraProductImagePaths,
        productName: a.productName,
        sellingPoints: a.sellingPoints,
        generationLanguage: a.generationLanguage,
        durationSeconds: a.durationSeconds,
        resolution: a.resolution,
        ratio: a.ratio,
        hostGenderLabel: a.hostGenderLabel,
        hostSkinLabel: a.hostSkinLabel,
        hostAgeLabel: a.hostAgeLabel,
        hostRaceLabel: a.hostRaceLabel,
        promptLanguage: a.promptLanguage,
      }),
    generateEcomModelDisplayPrompt: (a: {
      accessToken: Token
      baseImagePath: string
      referenceImagePath: string
      sceneImagePath?: string | null
      productName: string
      sellingPoints: string
      promptLanguage: string
    }) =>
      withPayload<{ prompt: string }>('generate_ecom_model_display_prompt', {
        accessToken: a.accessToken,
        baseImagePath: a.baseImagePath,
        referenceImagePath: a.referenceImagePath,
        sceneImagePath: a.sceneImagePath ?? null,
        productName: a.productName,
        sellingPoints: a.sellingPoints,
        promptLanguage: a.promptLanguage,
      }),
    generateSellingPointConversionPrompt: (a: {
      accessToken: Token
      baseImagePath: string
      extraProductImagePaths?: string[]
      platformId: string
      generationLanguage: string
      aspectRatio: string
      productName: string
      targetSellingPoint: string
      promptLanguage: string
    }) =>
      withPayload<{ prompt: string }>('generate_selling_point_conversion_prompt', {
        accessToken: a.accessToken,
        baseImagePath: a.baseImagePath,
        extraProductImagePaths: a.extraProductImagePaths ?? [],
        platformId: a.platformId,
        generationLanguage: a.generationLanguage,
        aspectRatio: a.aspectRatio,
        productName: a.productName,
        targetSellingPoint: a.targetSellingPoint,
        promptLanguage: a.promptLanguage,
      }),
  }
}
