import { describe, expect, it } from 'vitest'
import { checkVideoDuration, checkVideoResolution, videoMessages } from '../media/video'
import { createBackendMessageLocalizer } from './backendMessages'
import { createI18n } from './instance'

async function localizerIn(locale: 'en' | 'zh-CN') {
  const instance = await createI18n(locale)
  return createBackendMessageLocalizer({
    t: (key, params) => instance.t(key, params ?? {}) as string,
    exists: (key) => instance.exists(key),
  })
}

const en = await localizerIn('en')
const zhCN = await localizerIn('zh-CN')

describe('localizeBackendError', () => {
  it.each([
    ['app_state_product_not_found', 'Product not found.'],
    ['  app_state_workspace_not_configured ', 'Configure a workspace folder in Settings first.'],
    ['未找到该素材。', 'Asset not found.'],
    ['导入的场景不支持重新生成', 'Imported scenes cannot be regenerated'],
    ['删除素材文件失败:   disk full  ', 'Could not delete asset file: disk full'],
    ['app_state_delete_product_dir_failed: busy', 'Could not delete product folder: busy'],
    ['app_state_cannot_create_workspace:denied', 'Could not create workspace folder: denied'],
    ['工作目录路径不能为空', 'Workspace path cannot be empty'],
    ['工作目录无效或不存在，请在系统设置中重新选择。', 'Workspace folder is invalid or missing. Choose it again in Settings.'],
    ['无法创建工作目录: read-only', 'Could not create workspace folder: read-only'],
    ['runtime_bundle_download_http:404', 'Failed to download local engine package: HTTP 404'],
    ['下载本地引擎包失败: HTTP 503', 'Failed to download local engine package: HTTP 503'],
    ['下载本地引擎包失败: timeout', 'Failed to download local engine package: timeout'],
    ['runtime_bundle_write_failed: no space', 'Failed to write local engine package: no space'],
    ['runtime_bundle_already_in_progress', 'Local engine package is already downloading or installing. Please wait.'],
    ['解压失败：安装包结构无效', 'Invalid package layout. The archive must contain envs/ and comfyui/ directories.'],
    ['failed', 'Resource setup failed'],
    ['reasonMissingModels:flux.safetensors', 'Missing models: flux.safetensors'],
    ['目录不存在或尚不可用。', 'The folder does not exist or is not available yet.'],
    ['文件不存在或尚不可用。', 'The file does not exist or is not available yet.'],
    [
      '打开目录失败: xdg-open ended with status 3: no file manager or default application is set up',
      'Could not open the folder: xdg-open ended with status 3: no file manager or default application is set up',
    ],
    ['在文件管理器中定位文件失败: No such file or directory', 'Could not show the file in the file manager: No such file or directory'],
    ['cloud task failed', 'The cloud task failed.'],
    ['something nobody knows', 'something nobody knows'],
  ])('turns %j into %j', (error, text) => {
    expect(en.localizeBackendError(error, 'fallback')).toBe(text)
  })

  it.each([
    ['', 'fallback'],
    ['   ', 'fallback'],
    [undefined, 'fallback'],
    [42, 'fallback'],
    [{ message: 5 }, 'fallback'],
  ])('gives the fallback for the empty error %j', (error, text) => {
    expect(en.localizeBackendError(error, text)).toBe(text)
  })

  it('reads the message of an error object like the bare text', () => {
    expect(en.localizeBackendError(new Error('  app_state_asset_not_found  '), 'x')).toBe('Asset not found.')
    expect(en.localizeBackendError({ message: 'app_state_asset_not_found' }, 'x')).toBe('Asset not found.')
  })

  it('translates both halves of a node verify and repair failure', () => {
    expect(
      en.localizeBackendError('app_state_node_verify_and_repair_failed:工作目录路径不能为空|app_state_product_not_found', 'x'),
    ).toBe('Workspace path cannot be empty; local node repair also failed: Product not found.')
  })

  it('keeps an unknown verify error and an empty repair error without a bar', () => {
    expect(en.localizeBackendError('app_state_node_verify_and_repair_failed: odd thing ', 'x')).toBe(
      'odd thing; local node repair also failed: ',
    )
  })

  it('splits the Chinese joiner form of the node verify failure', () => {
    expect(en.localizeBackendError('节点校验失败；另外，本地节点修复也失败了: 未找到该商品。', 'x')).toBe(
      '节点校验失败; local node repair also failed: Product not found.',
    )
  })

  it('answers in the current language', () => {
    expect(zhCN.localizeBackendError('app_state_scene_name_empty', 'x')).toBe('场景名称不能为空')
  })
})

describe('the video checks', () => {
  const refusal = (check: () => void) => {
    try {
      check()
    } catch (error) {
      return error
    }
    throw new Error('the check passed')
  }

  it.each([
    [() => checkVideoDuration(16), 'The video must be 2–15 seconds long (it is about 16.00 s). No task was created.'],
    [() => checkVideoDuration(1.5), 'The video must be 2–15 seconds long (it is about 1.50 s). No task was created.'],
    [() => checkVideoResolution(1920, 1080), 'The video\'s short side must be 480–720 pixels (it is about 1920×1080). Choose a video that fits.'],
    [() => checkVideoDuration(Number.NaN), 'Cannot read the video\'s duration. Check that the file is valid.'],
  ])('refuse in the UI language and keep their Chinese text in Chinese (%#)', (check, english) => {
    const error = refusal(check)
    expect(en.localizeBackendError(error, 'fallback')).toBe(english)
    expect(zhCN.localizeBackendError(error, 'fallback')).toBe((error as Error).message)
  })

  it('translates every message of the video probe', () => {
    for (const [name, text] of Object.entries(videoMessages)) {
      if (name === 'chooseVideo') continue
      expect(en.localizeBackendError(text, 'fallback')).not.toBe(text)
      expect(zhCN.localizeBackendError(text, 'fallback')).toBe(text)
    }
  })
})

describe('describeFailure', () => {
  it.each([
    ['app_state_product_not_found', { message: 'Product not found.' }],
    [new Error('未找到该素材。'), { message: 'Asset not found.' }],
    ['the disk is full', { message: 'Could not save.', detail: 'the disk is full' }],
    ['  ', { message: 'Could not save.' }],
    [undefined, { message: 'Could not save.' }],
  ])('describes %j', (failure, described) => {
    expect(en.describeFailure(failure, 'Could not save.')).toEqual(described)
  })
})

describe('localizePreparationMessage', () => {
  it.each([
    ['notReadyReasons:reasonRuntimeNotReady|reasonMissingModels:flux.safetensors|', 'Task is not ready yet: Local runtime is not ready; Missing models: flux.safetensors'],
    ['notReadyReasons:reasonWorkflowMissing|unknown reason ', 'Task is not ready yet: Workflow resources are missing; unknown reason'],
    ['preparationFailedLog:archiveFormatUnsupported', 'Failed: Only .zip or .7z archives are supported'],
    ['失败：资源准备失败', 'Failed: Resource setup failed'],
    ['nodeVerified:was-node-suite|Foo,Bar', 'Node verified by ComfyUI: was-node-suite -> Foo,Bar'],
    ['nodeVerified:no-bar', 'nodeVerified:no-bar'],
    ['节点已通过 ComfyUI 校验：impact -> A -> B', 'Node verified by ComfyUI: impact -> A -> B'],
    ['customNodeLoadFailed:n1|A,B|/logs/c.log| ok ', 'Custom node n1 failed to load after install. Missing classes: A,B. Check import errors in /logs/c.log and ensure Python deps (e.g. rembg) and U2NET_HOME are ready. Manager diagnosis=ok'],
    ['customNodeLoadFailed:n1', 'Custom node n1 failed to load after install. Missing classes: . Check import errors in  and ensure Python deps (e.g. rembg) and U2NET_HOME are ready.'],
    ['installingWorkflow: wf-1 ', 'Installing workflow: wf-1'],
    ['正在安装 workflow：wf-2', 'Installing workflow: wf-2'],
    ['缺少节点: a, b', 'Missing nodes: a, b'],
    ['当前任务尚未准备完成：x', 'Task is not ready yet: x'],
    ['正在完全关闭 ComfyUI，以便安装依赖与节点（避免文件占用）', 'Shutting down ComfyUI completely to install packages and nodes (avoids locked files)'],
    ['节点 comfy-rembg 未声明 requirements.txt，跳过依赖安装', 'Node comfy-rembg declares no requirements.txt; skipping dependency install'],
    ['节点 随便写点什么', '节点 随便写点什么'],
    ['准备开始', 'Starting setup'],
    ['已加入后台准备队列，等待开始', 'Queued for background setup. Waiting to start.'],
    ['custom node foo 缺少自动安装来源，请先手动安装到 runtime/comfyui/custom_nodes', 'Custom node foo has no automatic install source. Install it manually into runtime/comfyui/custom_nodes'],
    [
      'custom node n2 安装后仍未成功载入，缺少节点类: X。请查看 /l/a.log 中该节点的 import 报错，并确认 Python 依赖（如 rembg）与模型路径 U2NET_HOME 已就绪。 hint-1',
      'Custom node n2 failed to load after install. Missing classes: X. Check import errors in /l/a.log and ensure Python deps (e.g. rembg) and U2NET_HOME are ready. Manager diagnosis=hint-1',
    ],
    ['pip 安装后仍无法导入 rembg，请检查 ComfyUI 日志', 'rembg still cannot be imported after pip install. Check the ComfyUI log'],
    ['仅支持 .zip 或 .7z 压缩包', 'Only .zip or .7z archives are supported'],
    ['onnxruntime 依赖已补齐，可正常导入', 'onnxruntime dependencies completed; it now imports correctly'],
    ['   ', ''],
    ['some plain log line', 'some plain log line'],
  ])('turns %j into %j', (line, text) => {
    expect(en.localizePreparationMessage(line)).toBe(text)
  })

  it('joins reasons with the full-width separator in Simplified Chinese', () => {
    expect(zhCN.localizePreparationMessage('notReadyReasons:reasonRuntimeNotReady|reasonWorkflowMissing')).toBe(
      '当前任务尚未准备完成：本地 Runtime 未就绪；workflow 资源缺失',
    )
  })
})

describe('localizeBundleProgress', () => {
  it.each([
    ['正在下载本地引擎包… 37%', 37.4, 'Downloading local engine package… 37%'],
    ['正在下载本地引擎包…', 36.5, 'Downloading local engine package… 37%'],
    ['正在下载本地引擎包…', 0, 'Downloading local engine package…'],
    ['正在下载本地引擎包…', undefined, 'Downloading local engine package…'],
    ['extracting', undefined, 'Extracting local engine package…'],
    ['本地引擎已安装完成', undefined, 'Local engine installed'],
    ['install_failed', undefined, 'Local engine installation failed'],
    ['something else', 50, 'something else'],
  ])('turns %j at %s%% into %j', (message, percent, text) => {
    expect(en.localizeBundleProgress(message, percent)).toBe(text)
  })
})
