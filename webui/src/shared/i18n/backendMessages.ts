// Turns the backend's error texts, codes and progress lines into texts of the
// current UI language. These tables are a contract with the backend: every
// code and sentence is matched exactly (after trimming) or by prefix.
import { videoMessages } from '../media/video'
import { i18n, type TranslationParams } from './instance'

type Params = TranslationParams
interface Match {
  key: string
  params?: Params
}

const appStateErrorCodes: Record<string, string> = {
  app_state_runtime_download_url_missing: 'system.appStateErrors.runtimeDownloadUrlMissing',
  app_state_product_not_found: 'system.appStateErrors.productNotFound',
  app_state_asset_not_found: 'system.appStateErrors.assetNotFound',
  app_state_asset_file_missing: 'system.appStateErrors.assetFileMissing',
  app_state_workspace_not_configured: 'system.rustErrors.workspaceNotConfigured',
  app_state_workspace_path_empty: 'system.rustErrors.workspacePathEmpty',
  app_state_scene_name_empty: 'system.appStateErrors.sceneNameEmpty',
  app_state_scene_image_invalid: 'system.appStateErrors.sceneImageInvalid',
  app_state_scene_image_ext_unknown: 'system.appStateErrors.sceneImageExtUnknown',
  app_state_scene_name_invalid_chars: 'system.appStateErrors.sceneNameInvalidChars',
  app_state_imported_scene_no_regenerate: 'system.appStateErrors.importedSceneNoRegenerate',
  app_state_asset_file_outside_library: 'system.appStateErrors.assetFileOutsideLibrary',
  app_state_product_dir_outside_library: 'system.appStateErrors.productDirOutsideLibrary',
  app_state_cannot_delete_product_library_root: 'system.appStateErrors.cannotDeleteProductLibraryRoot',
}

const appStateErrorTexts: Record<string, string> = {
  '未配置本地引擎下载地址，请在云端 RuntimeEnvConfig 表中配置（scopeType=global, scopeRef=runtime_bundle）。':
    'system.appStateErrors.runtimeDownloadUrlMissing',
  '未找到该商品。': 'system.appStateErrors.productNotFound',
  '未找到该素材。': 'system.appStateErrors.assetNotFound',
  '素材文件不存在，无法分析。': 'system.appStateErrors.assetFileMissing',
  场景名称不能为空: 'system.appStateErrors.sceneNameEmpty',
  场景图路径无效或不是文件: 'system.appStateErrors.sceneImageInvalid',
  无法识别场景图扩展名: 'system.appStateErrors.sceneImageExtUnknown',
  场景名称不能仅含非法文件名字符: 'system.appStateErrors.sceneNameInvalidChars',
  导入的场景不支持重新生成: 'system.appStateErrors.importedSceneNoRegenerate',
  '素材文件不在素材库目录范围内，无法删除文件。': 'system.appStateErrors.assetFileOutsideLibrary',
  '商品目录不在商品库范围内，无法删除文件夹。': 'system.appStateErrors.productDirOutsideLibrary',
  '不能删除整个商品库目录。': 'system.appStateErrors.cannotDeleteProductLibraryRoot',
}

const appStateErrorPrefixes: [string, string][] = [
  ['app_state_create_workspace_library_failed:', 'system.appStateErrors.createWorkspaceLibraryFailed'],
  ['创建工作区库目录失败: ', 'system.appStateErrors.createWorkspaceLibraryFailed'],
  ['app_state_delete_model_image_failed:', 'system.appStateErrors.deleteModelImageFailed'],
  ['删除模特图片文件失败: ', 'system.appStateErrors.deleteModelImageFailed'],
  ['app_state_copy_scene_image_failed:', 'system.appStateErrors.copySceneImageFailed'],
  ['复制场景图失败: ', 'system.appStateErrors.copySceneImageFailed'],
  ['app_state_delete_scene_image_failed:', 'system.appStateErrors.deleteSceneImageFailed'],
  ['删除场景图片文件失败: ', 'system.appStateErrors.deleteSceneImageFailed'],
  ['app_state_cannot_create_workspace:', 'system.rustErrors.cannotCreateWorkspace'],
  ['app_state_delete_asset_file_failed:', 'system.appStateErrors.deleteAssetFileFailed'],
  ['删除素材文件失败: ', 'system.appStateErrors.deleteAssetFileFailed'],
  ['app_state_delete_product_dir_failed:', 'system.appStateErrors.deleteProductDirFailed'],
  ['删除商品文件夹失败: ', 'system.appStateErrors.deleteProductDirFailed'],
]

// The file commands' texts and a cloud failure the cloud gave no reason for.
const commandErrorTexts: Record<string, string> = {
  '目录不存在或尚不可用。': 'system.pathsApi.directoryUnavailable',
  '文件不存在或尚不可用。': 'system.pathsApi.fileUnavailable',
  'cloud task failed': 'system.taskErrors.cloudTaskFailed',
}

const commandErrorPrefixes: [string, string][] = [
  ['打开目录失败: ', 'system.pathsApi.openDirectoryFailed'],
  ['在文件管理器中定位文件失败: ', 'system.pathsApi.revealFailed'],
]

// The refusals of the video checks, the web UI's own and the backend's.
const videoCheckTexts: Record<string, string> = {
  [videoMessages.loadFailed]: 'system.videoChecks.loadFailed',
  [videoMessages.timeout]: 'system.videoChecks.timeout',
  [videoMessages.noDuration]: 'system.videoChecks.noDuration',
  [videoMessages.noResolution]: 'system.videoChecks.noResolution',
}

const videoCheckPatterns: [RegExp, string, string[]][] = [
  [/^视频时长须在 (\d+)～(\d+) 秒之间（当前约 (\S+) 秒），任务未创建。$/, 'system.videoChecks.durationOutOfRange', ['min', 'max', 'seconds']],
  [
    /^视频分辨率短边须在 (\d+)～(\d+) 像素之间（当前约 (\d+)×(\d+)），请选择符合要求的素材。$/,
    'system.videoChecks.shortSideOutOfRange',
    ['min', 'max', 'width', 'height'],
  ],
]

const nodeVerifyCode = 'app_state_node_verify_and_repair_failed:'
const nodeVerifyJoiner = '；另外，本地节点修复也失败了: '

const workspaceErrorTexts: Record<string, string> = {
  '请先在系统设置中配置工作目录。': 'system.rustErrors.workspaceNotConfigured',
  '工作目录无效或不存在，请在系统设置中重新选择。': 'system.rustErrors.workspaceInvalid',
  工作目录路径不能为空: 'system.rustErrors.workspacePathEmpty',
}
const cannotCreateWorkspacePrefix = '无法创建工作目录:'
const workspaceNotAbsolutePrefix = 'app_state_workspace_path_not_absolute:'

// A rule's test answers its parameter text, true for a match without one, or nothing.
type BundleRule = { test: (text: string) => string | boolean | undefined; key: string; param?: string }
const prefixRest = (prefix: string) => (text: string) => (text.startsWith(prefix) ? text.slice(prefix.length).trim() : undefined)
const bundleErrorRules: BundleRule[] = [
  {
    test: (text) => text === 'runtime_bundle_already_in_progress' || text === '本地引擎包正在下载或安装中，请稍候。',
    key: 'runtime.bundleErrors.alreadyInProgress',
  },
  {
    test: (text) => text === 'runtime_bundle_layout_invalid' || text.includes('安装包结构无效'),
    key: 'runtime.bundleErrors.layoutInvalid',
  },
  { test: prefixRest('runtime_bundle_download_failed:'), key: 'runtime.bundleErrors.downloadFailed', param: 'error' },
  { test: prefixRest('下载本地引擎包失败: HTTP '), key: 'runtime.bundleErrors.downloadHttp', param: 'status' },
  { test: prefixRest('下载本地引擎包失败:'), key: 'runtime.bundleErrors.downloadFailed', param: 'error' },
  { test: prefixRest('runtime_bundle_write_failed:'), key: 'runtime.bundleErrors.writeFailed', param: 'error' },
  { test: prefixRest('写入本地引擎包失败:'), key: 'runtime.bundleErrors.writeFailed', param: 'error' },
  { test: prefixRest('runtime_bundle_download_http:'), key: 'runtime.bundleErrors.downloadHttp', param: 'status' },
]

const bundleProgressTexts: Record<string, string> = {
  '正在连接下载服务器…': 'connecting',
  '正在下载本地引擎包…': 'downloading',
  '正在解压本地引擎包…': 'extracting',
  '正在安装本地引擎…': 'installing',
  本地引擎已安装完成: 'completed',
  本地引擎安装失败: 'install_failed',
}

export const preparationKeys = [
  'started', 'failed', 'canceled', 'pluginInstalled', 'cloudNoLocalRuntime', 'localReady',
  'installingPythonPackages', 'installingModels', 'installingCustomNodes', 'waitingRestart',
  'managerRestarting', 'managerRepairDetail', 'cancelRequested', 'cancelRequestedShort',
  'shuttingDownComfyuiForNodes', 'shuttingDownComfyuiForPython', 'installingPythonBeforeNodes',
  'checkingMissingResources', 'preparationCanceledLog', 'onnxruntimeDefaultForRembg', 'reasonRuntimeNotReady',
  'reasonWorkflowMissing', 'archiveFormatUnsupported', 'queuedWaiting', 'validatingTorchStack', 'torchStackHealthy',
  'repairingTorchStack', 'torchStackRepaired', 'torchStackRepairStillUnhealthy', 'nodeRequirementsNoExtraDeps',
] as const

export const preparationKeyPrefixes: [string, string][] = [
  ['installingWorkflow', 'id'],
  ['workflowInstalled', 'id'],
  ['modelsInstalled', 'items'],
  ['nodesInstalled', 'items'],
  ['installingPythonPackage', 'package'],
  ['installingPythonOrdered', 'packages'],
  ['pythonPackagesInstalled', 'packages'],
  ['nodesRepaired', 'items'],
  ['repairingMissingNodes', 'items'],
  ['runtimeEnvApplied', 'keys'],
  ['preparationFailedLog', 'error'],
  ['nodeRequirementsSkipped', 'nodeId'],
  ['nodeRequirementsInstalling', 'path'],
  ['nodeRequirementsInstalled', 'nodeId'],
  ['installPythonForMissingClasses', 'packages'],
  ['runtimeBundledPythonSkip', 'packageId'],
  ['pythonInstalledButNotImportable', 'packageId'],
  ['pythonDepsFixed', 'packageId'],
  ['customNodeMissingSource', 'nodeId'],
  ['pythonImportFailedAfterPip', 'packageId'],
  ['reasonMissingNodes', 'items'],
  ['reasonMissingModels', 'items'],
  ['reasonMissingPython', 'items'],
  ['torchStackRepairFailed', 'error'],
  ['nodeRequirementsSkippedManaged', 'items'],
  ['installingPythonIntelWheel', 'package'],
]

const preparationTexts: Record<string, string> = {
  准备开始: 'started',
  资源准备失败: 'failed',
  资源准备已取消: 'canceled',
  插件安装完成: 'pluginInstalled',
  '云端任务不依赖本地 Runtime 与本地资源安装。': 'cloudNoLocalRuntime',
  '本地任务已满足执行条件，可直接创建任务。': 'localReady',
  '正在安装 Python 依赖': 'installingPythonPackages',
  正在安装模型资源: 'installingModels',
  '正在安装 ComfyUI 节点': 'installingCustomNodes',
  '资源安装完成，等待重启本地引擎': 'waitingRestart',
  'Manager 修复已触发，正在重启本地引擎': 'managerRestarting',
  'Manager 修复已触发，准备重启并重新校验节点': 'managerRepairDetail',
  '已请求取消，等待当前步骤结束': 'cancelRequested',
  已请求取消: 'cancelRequestedShort',
  开始检查并安装缺失资源: 'checkingMissingResources',
  已取消资源准备: 'preparationCanceledLog',
  '云端产品包未声明 onnxruntime，将使用内置默认版本补齐 rembg 依赖': 'onnxruntimeDefaultForRembg',
  '本地 Runtime 未就绪': 'reasonRuntimeNotReady',
  'workflow 资源缺失': 'reasonWorkflowMissing',
  '已加入后台准备队列，等待开始': 'queuedWaiting',
  '正在校验 Runtime NumPy / PyTorch 兼容性…': 'validatingTorchStack',
  'Runtime NumPy / PyTorch 校验通过': 'torchStackHealthy',
  '检测到 NumPy 与 PyTorch 不兼容（常见于 NumPy 2.x 污染），正在修复为 Runtime 捆绑版本…': 'repairingTorchStack',
  'NumPy / PyTorch 已修复为 Runtime 捆绑版本': 'torchStackRepaired',
  'NumPy / PyTorch 修复后仍未通过校验。可手动运行 scripts/repair-local-runtime-env.sh 后重启应用。':
    'torchStackRepairStillUnhealthy',
  '节点 requirements 过滤后无额外依赖，跳过 pip 安装': 'nodeRequirementsNoExtraDeps',
}

interface PrefixRule {
  prefix: string
  key: string
  param?: string
  // Conditional rules read the rest themselves and may pass.
  parse?: (rest: string) => Params | undefined
}

const nodeSkippedTail = ' 未声明 requirements.txt，跳过依赖安装'

const preparationTextPrefixes: PrefixRule[] = [
  { prefix: '正在安装 workflow：', key: 'installingWorkflow', param: 'id' },
  { prefix: 'workflow 安装完成：', key: 'workflowInstalled', param: 'id' },
  { prefix: '模型安装完成：', key: 'modelsInstalled', param: 'items' },
  { prefix: '节点安装完成：', key: 'nodesInstalled', param: 'items' },
  { prefix: '当前任务尚未准备完成：', key: 'notReadyReasons', param: 'reasons' },
  { prefix: '正在安装 Python 依赖：', key: 'installingPythonPackage', param: 'package' },
  { prefix: '安装产品包 Python 依赖（按顺序）：', key: 'installingPythonOrdered', param: 'packages' },
  { prefix: 'Python 依赖安装完成：', key: 'pythonPackagesInstalled', param: 'packages' },
  { prefix: '本地节点修复完成：', key: 'nodesRepaired', param: 'items' },
  { prefix: '正在完全关闭 ComfyUI，以便安装依赖与节点（避免文件占用）', key: 'shuttingDownComfyuiForNodes' },
  {
    prefix: '正在完全关闭 ComfyUI，以便安装 Python 依赖（避免 Windows 下 .pyd 文件被占用）',
    key: 'shuttingDownComfyuiForPython',
  },
  { prefix: '正在安装 Python 依赖（先于 ComfyUI 节点）', key: 'installingPythonBeforeNodes' },
  { prefix: '检测到节点类缺失，正在本地重新安装节点与 Python 依赖：', key: 'repairingMissingNodes', param: 'items' },
  { prefix: '已应用任务包 runtime.env 到 ComfyUI 环境变量：', key: 'runtimeEnvApplied', param: 'keys' },
  { prefix: '失败：', key: 'preparationFailedLog', param: 'error' },
  {
    prefix: '节点 ',
    key: 'nodeRequirementsSkipped',
    // The node id is the shortest non-empty text followed by the fixed tail.
    parse: (rest) => (rest.length > nodeSkippedTail.length && rest.endsWith(nodeSkippedTail)
      ? { nodeId: rest.slice(0, rest.length - nodeSkippedTail.length) }
      : undefined),
  },
  { prefix: '检测到节点依赖文件，开始安装：', key: 'nodeRequirementsInstalling', param: 'path' },
  { prefix: '节点依赖安装完成：', key: 'nodeRequirementsInstalled', param: 'nodeId' },
  {
    prefix: '节点已通过 ComfyUI 校验：',
    key: 'nodeVerified',
    parse: (rest) => {
      const at = rest.indexOf(' -> ', 1)
      if (at < 1) return undefined
      const classes = rest.slice(at + 4)
      return classes ? { nodeId: rest.slice(0, at), classes } : undefined
    },
  },
  { prefix: '节点类缺失可能由 Python 依赖未装齐导致，先安装：', key: 'installPythonForMissingClasses', param: 'packages' },
  { prefix: '缺少节点: ', key: 'reasonMissingNodes', param: 'items' },
  { prefix: '缺少模型: ', key: 'reasonMissingModels', param: 'items' },
  { prefix: '缺少 Python 依赖: ', key: 'reasonMissingPython', param: 'items' },
  { prefix: '修复 NumPy / PyTorch 失败: ', key: 'torchStackRepairFailed', param: 'error' },
  { prefix: '节点 requirements 已跳过由 Runtime / 产品 manifest 管理的依赖：', key: 'nodeRequirementsSkippedManaged', param: 'items' },
  { prefix: '正在安装 Python 依赖（Intel 预编译）：', key: 'installingPythonIntelWheel', param: 'package' },
]

const preparationGroup = 'task.preparationMessages.'

export interface Translator {
  t: (key: string, params?: Params) => string
  exists: (key: string) => boolean
}

const libraryTranslator: Translator = {
  t: (key, params) => i18n.t(key, params ?? {}) as string,
  exists: (key) => i18n.exists(key),
}

export interface DescribedFailure {
  message: string
  detail?: string
}

// The text a failure carries: the text itself, an Error's message or an object's message.
export function failureText(error: unknown): string {
  const raw =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? error.message
        : typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
          ? (error as { message: string }).message
          : ''
  return raw.trim()
}

export function createBackendMessageLocalizer(tr: Translator = libraryTranslator) {
  const give = (match: Match) => tr.t(match.key, match.params)

  function localizeBundleError(text: string): string | undefined {
    for (const rule of bundleErrorRules) {
      const hit = rule.test(text)
      if (hit === undefined || hit === false) continue
      return give({ key: rule.key, params: rule.param ? { [rule.param]: hit } : undefined })
    }
    return undefined
  }

  function localizeWorkspaceError(text: string): string | undefined {
    const key = workspaceErrorTexts[text]
    if (key) return give({ key })
    if (text.startsWith(workspaceNotAbsolutePrefix)) {
      return give({ key: 'system.rustErrors.workspaceNotAbsolute', params: { path: text.slice(workspaceNotAbsolutePrefix.length) } })
    }
    if (text.startsWith(cannotCreateWorkspacePrefix)) {
      return give({
        key: 'system.rustErrors.cannotCreateWorkspace',
        params: { error: text.slice(cannotCreateWorkspacePrefix.length).trim() },
      })
    }
    return undefined
  }

  function localizeNodeVerifyPart(part: string): string {
    const text = part.trim()
    return localizeAppStateError(text) ?? localizeWorkspaceError(text) ?? text
  }

  function localizeAppStateError(text: string): string | undefined {
    let parts: [string, string] | undefined
    if (text.startsWith(nodeVerifyCode)) {
      const rest = text.slice(nodeVerifyCode.length)
      const bar = rest.indexOf('|')
      parts = bar < 0 ? [rest, ''] : [rest.slice(0, bar), rest.slice(bar + 1)]
    } else if (text.includes(nodeVerifyJoiner)) {
      const at = text.indexOf(nodeVerifyJoiner)
      parts = [text.slice(0, at), text.slice(at + nodeVerifyJoiner.length)]
    }
    if (parts) {
      return give({
        key: 'system.appStateErrors.nodeVerifyAndRepairFailed',
        params: { verifyError: localizeNodeVerifyPart(parts[0]), repairError: localizeNodeVerifyPart(parts[1]) },
      })
    }
    const exact = appStateErrorCodes[text] ?? appStateErrorTexts[text]
    if (exact) return give({ key: exact })
    for (const [prefix, key] of appStateErrorPrefixes) {
      if (text.startsWith(prefix)) return give({ key, params: { error: text.slice(prefix.length).trim() } })
    }
    return undefined
  }

  function localizeCommandError(text: string): string | undefined {
    const exact = commandErrorTexts[text]
    if (exact) return give({ key: exact })
    for (const [prefix, key] of commandErrorPrefixes) {
      if (text.startsWith(prefix)) return give({ key, params: { error: text.slice(prefix.length).trim() } })
    }
    return undefined
  }

  function localizeVideoCheck(text: string): string | undefined {
    const exact = videoCheckTexts[text]
    if (exact) return give({ key: exact })
    for (const [pattern, key, names] of videoCheckPatterns) {
      const hit = pattern.exec(text)
      if (hit) return give({ key, params: Object.fromEntries(names.map((name, index) => [name, hit[index + 1]])) })
    }
    return undefined
  }

  const preparationText = (key: string, params?: Params) => tr.t(preparationGroup + key, params)

  function managerHintOf(piece: string | undefined): string {
    const hint = (piece ?? '').trim()
    return hint ? preparationText('managerDiagnosisHint', { hint }) : ''
  }

  function withFailedRest(key: string, param: string, rest: string): Params {
    return { [param]: key === 'preparationFailedLog' ? localizePreparationMessage(rest) : rest }
  }

  function parsePreparationMessage(line: string): Match {
    if (line.startsWith('notReadyReasons:')) {
      const reasons = line
        .slice('notReadyReasons:'.length)
        .split('|')
        .map((reason) => localizePreparationMessage(reason))
        .filter((reason) => reason !== '')
        .join(preparationText('reasonSeparator'))
      return { key: 'notReadyReasons', params: { reasons } }
    }
    if (line.startsWith('nodeVerified:') && line.includes('|', 'nodeVerified:'.length)) {
      const rest = line.slice('nodeVerified:'.length)
      const bar = rest.indexOf('|')
      return { key: 'nodeVerified', params: { nodeId: rest.slice(0, bar), classes: rest.slice(bar + 1) } }
    }
    if (line.startsWith('customNodeLoadFailed:')) {
      const pieces = line.slice('customNodeLoadFailed:'.length).split('|')
      return {
        key: 'customNodeLoadFailed',
        params: {
          nodeId: pieces[0] ?? '',
          classes: pieces[1] ?? '',
          logPath: pieces[2] ?? '',
          managerHint: managerHintOf(pieces[3]),
        },
      }
    }
    if ((preparationKeys as readonly string[]).includes(line)) return { key: line }
    for (const [key, param] of preparationKeyPrefixes) {
      const prefix = `${key}:`
      if (line.startsWith(prefix)) return { key, params: withFailedRest(key, param, line.slice(prefix.length).trim()) }
    }
    const exact = preparationTexts[line]
    if (exact) return { key: exact }
    for (const rule of preparationTextPrefixes) {
      if (!line.startsWith(rule.prefix)) continue
      const rest = line.slice(rule.prefix.length)
      if (rule.parse) {
        const params = rule.parse(rest)
        if (params) return { key: rule.key, params }
        continue
      }
      return { key: rule.key, params: rule.param ? withFailedRest(rule.key, rule.param, rest.trim()) : undefined }
    }
    return matchSentencePatterns(line) ?? { key: line }
  }

  function matchSentencePatterns(line: string): Match | undefined {
    const sourceMissing = /^custom node (.+) 缺少自动安装来源，请先手动安装到 runtime\/comfyui\/custom_nodes$/s.exec(line)
    if (sourceMissing) return { key: 'customNodeMissingSource', params: { nodeId: sourceMissing[1] } }
    // Node id and classes as long as possible, the log path as short as possible.
    const loadFailed =
      /^custom node (.+) 安装后仍未成功载入，缺少节点类: (.+)。请查看 (.+?) 中该节点的 import 报错，并确认 Python 依赖（如 rembg）与模型路径 U2NET_HOME 已就绪。(.*)$/s.exec(
        line,
      )
    if (loadFailed) {
      return {
        key: 'customNodeLoadFailed',
        params: {
          nodeId: loadFailed[1],
          classes: loadFailed[2],
          logPath: loadFailed[3],
          managerHint: managerHintOf(loadFailed[4]),
        },
      }
    }
    const patterns: [RegExp, string][] = [
      [/^pip 安装后仍无法导入 (.+)，请检查 ComfyUI 日志$/s, 'pythonImportFailedAfterPip'],
      [/^(.+) 由运行时引擎提供（已安装），跳过 pip 覆盖$/s, 'runtimeBundledPythonSkip'],
      [/^(.+) 已安装但无法导入，先补齐 manifest 中前置依赖$/s, 'pythonInstalledButNotImportable'],
      [/^(.+) 依赖已补齐，可正常导入$/s, 'pythonDepsFixed'],
    ]
    if (line === '仅支持 .zip 或 .7z 压缩包') return { key: 'archiveFormatUnsupported' }
    for (const [pattern, key] of patterns) {
      const hit = pattern.exec(line)
      if (hit) return { key, params: { packageId: hit[1] } }
    }
    return undefined
  }

  function localizePreparationMessage(line: string): string {
    const trimmed = line.trim()
    if (!trimmed) return ''
    const match = parsePreparationMessage(trimmed)
    if (!tr.exists(preparationGroup + match.key)) return trimmed
    return preparationText(match.key, match.params)
  }

  function localizeBackendError(error: unknown, fallback: string): string {
    const message = failureText(error)
    if (!message) return fallback
    const bundle = localizeBundleError(message)
    if (bundle !== undefined) return bundle
    const known = localizeAppStateError(message) ?? localizeCommandError(message) ?? localizeVideoCheck(message)
    if (known !== undefined) return known
    const preparation = localizePreparationMessage(message)
    if (preparation !== message) return preparation
    return localizeWorkspaceError(message) ?? message
  }

  // A known backend text in the UI language; an unknown one as the detail under
  // `heading`, which also stands alone when the failure carries no text.
  function describeFailure(error: unknown, heading: string): DescribedFailure {
    const raw = failureText(error)
    if (!raw) return { message: heading }
    const localized = localizeBackendError(raw, heading)
    return localized !== raw ? { message: localized } : { message: heading, detail: raw }
  }

  function localizeBundleProgress(message: string, percent?: number): string {
    const trimmed = (message ?? '').trim()
    const name = trimmed.startsWith('正在下载本地引擎包…') ? 'downloading' : (bundleProgressTexts[trimmed] ?? trimmed)
    if (name === 'downloading' && typeof percent === 'number' && percent > 0) {
      return tr.t('runtime.bundleProgress.downloadingPercent', { percent: Math.floor(percent + 0.5) })
    }
    const key = `runtime.bundleProgress.${name}`
    return name && tr.exists(key) ? tr.t(key) : message
  }

  return {
    localizeBackendError,
    describeFailure,
    localizePreparationMessage,
    localizeBundleProgress,
    localizeBundleError,
    localizeAppStateError,
    localizeWorkspaceError,
    parsePreparationMessage,
  }
}

export const {
  localizeBackendError,
  describeFailure,
  localizePreparationMessage,
  localizeBundleProgress,
  localizeWorkspaceError,
} = createBackendMessageLocalizer()
