import type {
  AppReleaseCheck,
  BuildVideoFrameStripPngResult,
  CreateTaskGroupResult,
  FileDialogOptions,
  JsonObject,
  PrepareBrushEditSquareAssetsResult,
  ProductCatalogSnapshot,
  RunWorkspacePpocrResponse,
  Task,
  TaskFileEntry,
  TaskPageResult,
  WorkflowAutomationTaskRow,
} from './types'

// One call of the shell: resolves with the JSON result, rejects with the
// backend's error text (a plain string).
export type Invoke = (command: string, args?: JsonObject) => Promise<unknown>

export interface IpcDeps {
  invoke: Invoke
  openDialog: (options: Readonly<FileDialogOptions>) => Promise<string | string[] | null>
  appVersion: () => Promise<string>
  currentLocale: () => string
  insideShell: () => boolean
  openWindow: (url: string, target: string, features: string) => boolean
  translate: (key: string, params?: JsonObject) => string
  localizeWorkspaceError: (text: string) => string | undefined
  websiteBaseUrl: string
  now: () => Date
}

export interface OcrUser {
  accessToken?: string | null
}

type Token = string | null

// Keys left undefined by the caller are not sent at all.
function compact(record: JsonObject): JsonObject {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined))
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message
  return String(error)
}

export function shanghaiDateFolder(date: Date = new Date()): string {
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: 'Asia/Shanghai',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
  }).formatToParts(date)
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? ''
  return `${part('year')}${part('month')}${part('day')}`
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

function normalizeAutomationRow(row: unknown): WorkflowAutomationTaskRow {
  const record = (row ?? {}) as JsonObject
  return {
    ...record,
    productName: (record.productName as string | null | undefined) ?? '',
    productBaseImagePath: (record.productBaseImagePath as string | null | undefined) ?? '',
  } as WorkflowAutomationTaskRow
}

function normalizeCatalog(reply: unknown): ProductCatalogSnapshot {
  const record = (reply ?? {}) as Partial<ProductCatalogSnapshot>
  const list = <T,>(value: T[] | undefined | null): T[] => (Array.isArray(value) ? value : [])
  return {
    ...record,
    products: list(record.products),
    productPackages: list(record.productPackages),
    categories: list(record.categories),
    productCategoryRefs: list(record.productCategoryRefs),
    pointsRules: list(record.pointsRules),
  }
}

interface PlanArgs {
  accessToken: Token
  platform: string
  productName: string
  sellingPoints: string
  productImagePath: string
  candidates: unknown
  promptLanguage: string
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

export function createIpcClient(deps: IpcDeps) {
  const call = <T,>(command: string, args?: JsonObject) =>
    (args === undefined ? deps.invoke(command) : deps.invoke(command, args)) as Promise<T>
  const withPayload = <T,>(command: string, payload: JsonObject) => call<T>(command, { payload: compact(payload) })
  const done = async (promise: Promise<unknown>): Promise<void> => {
    await promise
  }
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

  const client = {
    // Shell facilities.
    openFileDialog(options: FileDialogOptions): Promise<string | string[] | null> {
      return deps.openDialog(Object.freeze({ multiple: false, directory: false, filters: [], ...options }))
    },
    getAppVersion: () => deps.appVersion(),
    // The backend's cloud base address, for a bundle built without one.
    getCloudApiBaseUrl: () => call<string>('shell/cloud_api_base'),
    // The signed-in session record, in the shell's secure store.
    loadAuthSession: () => call<JsonObject | null>('shell/session_load'),
    saveAuthSession: (record: JsonObject) => done(call('shell/session_save', { record })),
    clearAuthSession: () => done(call('shell/session_clear')),

    // Settings, folders, release and files.
    setAppLocale: (locale: string = deps.currentLocale()) => done(call('set_app_locale', { locale })),
    getWorkspaceDirectory: () => call<string | null>('get_workspace_directory'),
    setWorkspaceDirectory: (path: string) => call<string>('set_workspace_directory', { path }),
    checkAppRelease: () => call<AppReleaseCheck>('check_app_release'),
    openDirectory: (directoryPath: string) => done(withPayload('open_directory', { directoryPath })),
    revealPathInFileManager: (filePath: string) => done(withPayload('reveal_path_in_file_manager', { filePath })),
    saveBinaryFile: (filePath: string, bytes: number[]) => done(withPayload('save_binary_file', { filePath, bytes })),
    removeFileIfExists: (filePath: string) => done(withPayload('remove_file_if_exists', { filePath })),
    resolveIncrementalFilePath: (desiredPath: string) => withPayload<string>('resolve_incremental_file_path', { desiredPath }),
    downloadInspirationMedia: (url: string, suggestedName: string) =>
      withPayload<string>('download_inspiration_media', { url, suggestedName }),
    saveTextFile(filePath: string, text: string): Promise<void> {
      return client.saveBinaryFile(filePath, Array.from(new TextEncoder().encode(text)))
    },
    async openExternalUrl(url: string): Promise<void> {
      const trimmed = url.trim()
      if (!trimmed) throw new Error(deps.translate('system.openExternalUrl.emptyUrl'))
      if (deps.insideShell()) {
        await withPayload('open_external_url', { url: trimmed })
        return
      }
      if (!deps.openWindow(trimmed, '_blank', 'noopener,noreferrer')) {
        throw new Error(deps.translate('system.openExternalUrl.cannotOpenBrowser'))
      }
    },
    websitePageUrl(path: string): string {
      const base = deps.websiteBaseUrl.replace(/\/+$/, '')
      const locale = deps.currentLocale()
      const prefix = locale === 'en' ? '' : `/${locale}`
      return `${base}${prefix}${path.startsWith('/') ? path : `/${path}`}`
    },

    // Local runtime.
    getRuntimeStatus: () => call<JsonObject>('get_runtime_status'),
    retryRuntimeStart: () => call<JsonObject>('retry_runtime_start'),
    getRuntimeSetupState: () => call<JsonObject>('get_runtime_setup_state'),
    setRuntimeSetupSkipped: (skipped: boolean) => call<JsonObject>('set_runtime_setup_skipped', { skipped }),
    startRuntimeBundleDownload: () => call<JsonObject>('start_runtime_bundle_download'),
    getRuntimeBundleDownloadProgress: () => call<JsonObject>('get_runtime_bundle_download_progress'),
    startFfmpegWindowsBundleInstall: () => call<JsonObject>('start_ffmpeg_windows_bundle_install'),
    getFfmpegWindowsSetupProgress: () => call<JsonObject>('get_ffmpeg_windows_setup_progress'),

    // Products and preparation.
    listProducts: async () => normalizeCatalog(await call('list_products')),
    syncProductsFromCloud: async (locale: string = deps.currentLocale()) =>
      normalizeCatalog(await withPayload('sync_products_from_cloud', { locale })),
    fetchProductOption: (accessToken: Token, optionKey: string, locale: string = deps.currentLocale()) =>
      withPayload<{ options?: unknown[] } | null>('fetch_product_option', { accessToken, optionKey, locale }),
    getProductPreparationStatus: (productType: string, lightweight = false) =>
      withPayload<JsonObject>('get_product_preparation_status', { productType, lightweight }),
    prepareProduct: (productType: string) => withPayload<JsonObject>('prepare_product', { productType }),
    cancelPrepareProduct: (productType: string) => withPayload<JsonObject>('cancel_prepare_product', { productType }),
    getProductPreparationProgress: (productType: string) =>
      withPayload<JsonObject>('get_product_preparation_progress', { productType }),
    listProductPreparationHistory: (productType: string) =>
      withPayload<JsonObject[]>('list_product_preparation_history', { productType }),

    // Tasks.
    createTask: (productType: string, input: JsonObject, accessToken: Token = null) =>
      withPayload<Task>('create_task', { productType, input, accessToken }),
    createTaskGroup: (productType: string, inputs: JsonObject[], accessToken: Token = null) =>
      withPayload<CreateTaskGroupResult>('create_task_group', { productType, inputs, accessToken }),
    cancelTask: (taskId: string) => withPayload<Task>('cancel_task', { taskId }),
    retryTask: (taskId: string) => withPayload<Task>('retry_task', { taskId }),
    getTask: (taskId: string) => withPayload<Task | null>('get_task', { taskId }),
    listTasks: () => call<Task[]>('list_tasks'),
    listTasksRecent: (limit: number) => withPayload<Task[]>('list_tasks_recent', { limit }),
    listTasksPage: (a: {
      offset: number
      limit: number
      statusFilter?: string
      createdFromMs?: number
      createdToMs?: number
      fileQuery?: string
    }) =>
      withPayload<TaskPageResult>('list_tasks_page', {
        offset: a.offset,
        limit: a.limit,
        statusFilter: a.statusFilter,
        createdFromMs: a.createdFromMs,
        createdToMs: a.createdToMs,
        fileQuery: a.fileQuery,
      }),
    listTaskChildren: (parentId: string) => withPayload<Task[]>('list_task_children', { parentId }),
    taskSummaryCounts: () => call<JsonObject>('task_summary_counts'),
    syncCloudTasks: () => done(call('sync_cloud_tasks')),
    syncCloudTasksForPage: (localTaskIds: string[]) => done(withPayload('sync_cloud_tasks_for_page', { localTaskIds })),
    validateTaskFiles: (paths: string[], fileExt?: string[], maxFileSize?: number) =>
      withPayload<TaskFileEntry[]>('validate_task_files', { paths, fileExt, maxFileSize }),
    scanTaskFilesInDirectory: (directoryPath: string, fileExt?: string[], maxFileSize?: number) =>
      withPayload<TaskFileEntry[]>('scan_task_files_in_directory', { directoryPath, fileExt, maxFileSize }),

    // Workflow automation.
    listWorkflowAutomationTasks: async () => {
      const rows = await call<unknown[]>('list_workflow_automation_tasks')
      return (Array.isArray(rows) ? rows : []).map(normalizeAutomationRow)
    },
    countWorkflowAutomationQueuedRunningTasks: async () => {
      const count = await call<unknown>('count_workflow_automation_queued_running_tasks')
      return typeof count === 'number' && Number.isFinite(count) ? Math.max(0, Math.floor(count)) : 0
    },
    createWorkflowAutomationTasks: (tasks: JsonObject[]) => done(withPayload('create_workflow_automation_tasks', { tasks })),
    getWorkflowAutomationTask: async (id: string) => {
      const row = await withPayload<unknown>('get_workflow_automation_task', { id })
      return row == null ? null : normalizeAutomationRow(row)
    },
    updateWorkflowAutomationTask: (task: JsonObject) => done(withPayload('update_workflow_automation_task', { task })),
    tryClaimWorkflowAutomationTask: async () => {
      const row = await call<unknown>('try_claim_workflow_automation_task')
      return row == null ? null : normalizeAutomationRow(row)
    },

    // Product library, tags and workspace snapshots.
    createProductWithBaseImage: (name: string, sellingPoints: string, imagePath: string) =>
      withPayload<JsonObject>('create_product_with_base_image', { name, sellingPoints, imagePath }),
    listLibraryProducts: () => call<JsonObject[]>('list_library_products'),
    getLibraryProduct: (id: string) => withPayload<JsonObject | null>('get_library_product', { id }),
    deleteLibraryProduct: (id: string, removeProductDir = false) =>
      done(withPayload('delete_library_product', { id, removeProductDir: removeProductDir === true })),
    renameLibraryProduct: (id: string, name: string) => withPayload<JsonObject>('rename_library_product', { id, name }),
    updateLibraryProductSellingPoints: (id: string, sellingPoints: string) =>
      withPayload<JsonObject>('update_library_product_selling_points', { id, sellingPoints }),
    setLibraryProductBaseImage: (id: string, selectedImagePath: string) =>
      withPayload<{ product: JsonObject; snapshotJson: string | null }>('set_library_product_base_image', {
        id,
        selectedImagePath,
      }),
    saveProductWorkspaceSnapshot: (productId: string, snapshotJson: string) =>
      done(withPayload('save_product_workspace_snapshot', { productId, snapshotJson })),
    getProductWorkspaceSnapshot: (productId: string) =>
      withPayload<string | null>('get_product_workspace_snapshot', { productId }),
    listProductTags: () => call<JsonObject[]>('list_product_tags'),
    createProductTag: (name: string) => withPayload<JsonObject>('create_product_tag', { name }),
    deleteProductTag: (id: string) => done(withPayload('delete_product_tag', { id })),
    listProductTagAssignments: () => call<JsonObject[]>('list_product_tag_assignments'),
    setProductTags: (productId: string, tagIds: string[]) => done(withPayload('set_product_tags', { productId, tagIds })),

    // Model, scene and asset libraries.
    listModelLibraryItems: () => call<JsonObject[]>('list_model_library_items'),
    createModelLibraryItem: (formInput: JsonObject, accessToken: Token) =>
      withPayload<{ model: JsonObject; task: Task }>('create_model_library_item', { formInput, accessToken }),
    regenerateModelLibraryItem: (id: string, formInput: JsonObject, accessToken: Token) =>
      withPayload<{ model: JsonObject; task: Task }>('regenerate_model_library_item', { id, formInput, accessToken }),
    deleteModelLibraryItem: (id: string) => done(withPayload('delete_model_library_item', { id })),
    listSceneLibraryItems: () => call<JsonObject[]>('list_scene_library_items'),
    createSceneLibraryItem: (formInput: JsonObject, accessToken: Token) =>
      withPayload<{ scene: JsonObject; task: Task }>('create_scene_library_item', { formInput, accessToken }),
    regenerateSceneLibraryItem: (id: string, formInput: JsonObject, accessToken: Token) =>
      withPayload<{ scene: JsonObject; task: Task }>('regenerate_scene_library_item', { id, formInput, accessToken }),
    deleteSceneLibraryItem: (id: string) => done(withPayload('delete_scene_library_item', { id })),
    importSceneLibraryItem: (sceneName: string, sourceImagePath: string) =>
      withPayload<JsonObject>('import_scene_library_item', { sceneName, sourceImagePath }),
    createAssetLibraryItem: (a: { accessToken: Token; name: string; sourcePath: string; promptLanguage: string }) =>
      withPayload<JsonObject>('create_asset_library_item', {
        accessToken: a.accessToken,
        name: a.name,
        sourcePath: a.sourcePath,
        dateFolder: shanghaiDateFolder(deps.now()),
        promptLanguage: a.promptLanguage,
      }),
    listAssetLibraryItems: () => call<JsonObject[]>('list_asset_library_items'),
    deleteAssetLibraryItem: (id: string, removeFile = false) =>
      done(withPayload('delete_asset_library_item', { id, removeFile: removeFile === true })),
    listAssetLibraryTags: () => call<JsonObject[]>('list_asset_library_tags'),
    createAssetLibraryTag: (name: string) => withPayload<JsonObject>('create_asset_library_tag', { name }),
    deleteAssetLibraryTag: (id: string) => done(withPayload('delete_asset_library_tag', { id })),
    listAssetLibraryTagAssignments: () =>
      call<{ assetId: string; tagId: string }[]>('list_asset_library_tag_assignments'),
    setAssetLibraryTags: (assetId: string, tagIds: string[]) =>
      done(withPayload('set_asset_library_tags', { assetId, tagIds })),
    extractAssetLibraryVideoPoster: (videoPath: string) =>
      withPayload<string>('extract_asset_library_video_poster', { videoPath }),

    // Media tools.
    cropImageFile: (a: { sourcePath: string; outputPath: string; x: number; y: number; width: number; height: number }) =>
      done(withPayload('crop_image_file', { ...a })),
    mergeImageFilesVertical: async (sourcePaths: string[], outputPath: string, targetWidth?: number) => {
      const written = await withPayload<string | null>('merge_image_files_vertical', { sourcePaths, outputPath, targetWidth })
      return written ? written : outputPath
    },
    splitVideoInto15sSegments: (sourcePath: string, outputDir: string, segmentNameTemplate: string) =>
      withPayload<{ path: string; index: number; startSec: number; endSec: number }[]>(
        'split_video_into_15s_segments',
        { sourcePath, outputDir, segmentNameTemplate },
      ),
    buildVideoFrameStripPng: async (sourceVideoPath: string, outputDirRaw: string): Promise<BuildVideoFrameStripPngResult> => {
      const reply = await withPayload<BuildVideoFrameStripPngResult>('build_video_frame_strip_png', {
        sourceVideoPath,
        outputDirRaw,
      })
      return {
        compositeAbsolutePath: reply.compositeAbsolutePath,
        durationSec: reply.durationSec,
        cellWidth: reply.cellWidth,
        cellHeight: reply.cellHeight,
        gridCols: reply.gridCols,
      }
    },
    prepareBrushEditSquareAssets: (sourceImagePath: string, maskPath: string, outputDir: string) =>
      withPayload<PrepareBrushEditSquareAssetsResult>('prepare_brush_edit_square_assets', {
        sourceImagePath,
        maskPath,
        outputDir,
      }),

    // Analysis, prompt generation and text recognition.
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
        detailStructuredLayout: unknown
        amazonAPlusModuleRules: unknown
        marketingContentTypeRules: unknown
        marketingAdPlatformTypeRules: unknown
        generationLanguage: string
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
    runWorkspacePpocr: (imagePath: string) => withPayload<RunWorkspacePpocrResponse>('run_workspace_ppocr', { imagePath }),
    runWorkspacePpocrCloud: (imagePath: string, accessToken: string) =>
      withPayload<RunWorkspacePpocrResponse>('run_workspace_ppocr_cloud', { imagePath, accessToken }),
    async runWorkspaceOcrWithFallback(imagePath: string, user: OcrUser | null | undefined) {
      let localError: unknown
      try {
        return await client.runWorkspacePpocr(imagePath)
      } catch (error) {
        localError = error
      }
      const token = (user?.accessToken ?? '').trim()
      if (!token) throw localError
      try {
        return await client.runWorkspacePpocrCloud(imagePath, token)
      } catch (cloudError) {
        const localText = errorText(localError)
        throw new Error(
          deps.translate('system.pathsApi.ocrBothFailed', {
            localError: deps.localizeWorkspaceError(localText.trim()) ?? localText,
            cloudError: errorText(cloudError),
          }),
        )
      }
    },
  }
  return client
}

export type IpcClient = ReturnType<typeof createIpcClient>
