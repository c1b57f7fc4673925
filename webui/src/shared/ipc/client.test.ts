import { describe, expect, it, vi } from 'vitest'
import commandTable from '../../../../src/api/command_table.cpp?raw'
import { createIpcClient, shanghaiDateFolder, type IpcDeps } from './client'

type Call = [string, Record<string, unknown>?]

function setup(overrides: Partial<IpcDeps> = {}, answer: (command: string) => unknown = () => null) {
  const calls: Call[] = []
  const invoke = vi.fn((command: string, args?: Record<string, unknown>) => {
    calls.push(args === undefined ? [command] : [command, args])
    const reply = answer(command)
    return reply instanceof Error ? Promise.reject(reply.message) : Promise.resolve(reply)
  })
  const deps: IpcDeps = {
    invoke,
    openDialog: vi.fn(async () => null),
    appVersion: async () => '1.0.0',
    currentLocale: () => 'ja-JP',
    insideShell: () => true,
    openWindow: vi.fn(() => true),
    translate: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    localizeWorkspaceError: (text) => (text === '工作目录路径不能为空' ? 'Workspace path cannot be empty' : undefined),
    websiteBaseUrl: 'https://site.example/',
    now: () => new Date(Date.UTC(2024, 0, 31, 20, 30)),
    ...overrides,
  }
  return { client: createIpcClient(deps), calls, invoke, deps }
}

const camel = (name: string) => name.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase())

// The backend's own table: command name and the one argument key it reads.
const backendCommands = [...commandTable.matchAll(/\{"([a-z0-9_]+)", ArgumentStyle::(\w+)/g)].map(([, name, style]) => ({
  name,
  style,
}))
const uncalled = [
  'allocate_inspiration_cache_file',
  'allocate_product_library_directory',
  'get_app_locale',
  'get_runtime_events',
  'get_runtime_logs',
  'list_runtime_env_configs',
  'refresh_runtime_env_configs',
]
const argumentKey: Record<string, string | undefined> = {
  None: undefined,
  Payload: 'payload',
  Locale: 'locale',
  Path: 'path',
  Skipped: 'skipped',
}
const sampleArguments: Record<string, unknown[]> = {
  open_external_url: ['https://example.com'],
  generate_video_product_replace_storyboard_script: [{ replaceSubjectName: 'cup', durationSeconds: 5 }],
  build_video_frame_strip_png: ['/v.mp4', '/out'],
  set_runtime_setup_skipped: [true],
}

describe('IpcClient', () => {
  it('reads a table of 106 backend commands', () => {
    expect(backendCommands).toHaveLength(106)
  })

  it.each(backendCommands.filter((c) => !uncalled.includes(c.name)))(
    'sends $name with the argument key the backend reads ($style)',
    async ({ name, style }) => {
      const { client, calls } = setup({}, (command) =>
        command === 'build_video_frame_strip_png' ? { compositeAbsolutePath: '/a.png' } : null,
      )
      const wrapper = (client as unknown as Record<string, (...args: unknown[]) => Promise<unknown>>)[camel(name)]
      expect(wrapper).toBeTypeOf('function')
      await wrapper(...(sampleArguments[name] ?? [{}]))
      expect(calls).toHaveLength(1)
      const [command, args] = calls[0]
      expect(command).toBe(name)
      const key = argumentKey[style]
      if (key === undefined) expect(args).toBeUndefined()
      else expect(Object.keys(args ?? {})).toEqual([key])
    },
  )

  it('has no wrapper for the commands the UI never calls', () => {
    const { client } = setup()
    for (const name of uncalled) expect(client).not.toHaveProperty(camel(name))
  })

  it('sends set_workspace_directory as a bare path and no-argument commands without an object', async () => {
    const { client, calls } = setup()
    await client.setWorkspaceDirectory('/work')
    await client.listTasks()
    expect(calls).toEqual([['set_workspace_directory', { path: '/work' }], ['list_tasks']])
  })

  it('fills the locale from the current UI language where the caller gives none', async () => {
    const { client, calls } = setup()
    await client.setAppLocale()
    await client.syncProductsFromCloud()
    await client.fetchProductOption(null, 'main_image_types')
    expect(calls).toEqual([
      ['set_app_locale', { locale: 'ja-JP' }],
      ['sync_products_from_cloud', { payload: { locale: 'ja-JP' } }],
      ['fetch_product_option', { payload: { accessToken: null, optionKey: 'main_image_types', locale: 'ja-JP' } }],
    ])
  })

  it('always sends the delete flags as booleans', async () => {
    const { client, calls } = setup()
    await client.deleteLibraryProduct('p1')
    await client.deleteAssetLibraryItem('a1', true)
    expect(calls.map(([, args]) => args)).toEqual([
      { payload: { id: 'p1', removeProductDir: false } },
      { payload: { id: 'a1', removeFile: true } },
    ])
  })

  it('omits unset filters of list_tasks_page', async () => {
    const { client, calls } = setup()
    await client.listTasksPage({ offset: 20, limit: 10, fileQuery: 'cup' })
    expect(calls[0][1]).toEqual({ payload: { offset: 20, limit: 10, fileQuery: 'cup' } })
    expect(Object.keys(calls[0][1]!.payload as object)).toEqual(['offset', 'limit', 'fileQuery'])
  })

  it.each([
    [0, 1],
    [80.7, 50],
    [3.9, 3],
    [undefined, undefined],
    [Number.NaN, undefined],
  ])('plan_main_image_types with planCount %s sends %s', async (given, sent) => {
    const { client, calls } = setup()
    await client.planMainImageTypes({
      accessToken: 't',
      platform: 'taobao',
      productName: 'cup',
      sellingPoints: '',
      productImagePath: '/a.png',
      candidates: [],
      promptLanguage: 'English',
      planCount: given,
    })
    const payload = calls[0][1]!.payload as Record<string, unknown>
    expect('planCount' in payload).toBe(sent !== undefined)
    expect(payload.planCount).toBe(sent)
  })

  it.each([
    [1.5, 5],
    [30, 15],
    [7.4, 7.4],
    ['8', 5],
  ])('the replace storyboard with duration %s sends %s', async (given, sent) => {
    const { client, calls } = setup()
    await client.generateVideoProductReplaceStoryboardScript({
      accessToken: 't',
      referenceVideoPath: '/v.mp4',
      durationSeconds: given,
      replaceSubjectName: '  cup ',
    })
    expect(calls[0][1]!.payload).toMatchObject({ durationSeconds: sent, replaceSubjectName: 'cup' })
  })

  it('refuses a replace storyboard without a subject name before calling', async () => {
    const { client, invoke } = setup()
    await expect(
      client.generateVideoProductReplaceStoryboardScript({
        accessToken: 't',
        referenceVideoPath: '/v.mp4',
        durationSeconds: 5,
        replaceSubjectName: '  ',
      }),
    ).rejects.toThrow('请填写被替换商品主体名称。')
    expect(invoke).not.toHaveBeenCalled()
  })

  it.each([
    [3.6, 4],
    [3.4, 5],
    [20, 15],
    [undefined, 5],
  ])('the viral replica with duration %s sends %s', async (given, sent) => {
    const { client, calls } = setup()
    await client.generateViralVideoReplicaStoryboardPrompt({
      accessToken: 't',
      referenceVideoPath: '/v.mp4',
      baseImagePath: '/b.png',
      extraProductImagePaths: [],
      durationSeconds: given,
      productName: ' cup ',
      promptLanguage: 'English',
    })
    expect(calls[0][1]!.payload).toMatchObject({
      durationSeconds: sent,
      characterImagePath: null,
      productName: 'cup',
      sellingPoints: '',
    })
  })

  it('defaults path lists and nulls optional image paths', async () => {
    const { client, calls } = setup()
    await client.generateSellingPointConversionPrompt({
      accessToken: 't',
      baseImagePath: '/b.png',
      platformId: 'amazon',
      generationLanguage: 'English',
      aspectRatio: '1:1',
      productName: 'cup',
      targetSellingPoint: 'light',
      promptLanguage: 'English',
    })
    await client.generateMainProductVideoScript({
      accessToken: 't',
      baseImagePath: '/b.png',
      firstFrameImagePath: '   ',
      extraProductImagePaths: [],
      compositionModules: [],
      durationSeconds: 10,
      generationLanguage: 'English',
      narrationEnabled: true,
      subtitlesEnabled: false,
      productName: 'cup',
      sellingPoints: '',
      promptLanguage: 'English',
    })
    expect(calls[0][1]!.payload).toMatchObject({ extraProductImagePaths: [] })
    expect(calls[1][1]!.payload).toMatchObject({ firstFrameImagePath: null })
  })

  it('fails openExternalUrl on a blank address without calling anything', async () => {
    const { client, invoke, deps } = setup()
    await expect(client.openExternalUrl('   ')).rejects.toThrow('system.openExternalUrl.emptyUrl')
    expect(invoke).not.toHaveBeenCalled()
    expect(deps.openWindow).not.toHaveBeenCalled()
  })

  it('opens external addresses through the backend inside the shell and a new window outside it', async () => {
    const inside = setup()
    await inside.client.openExternalUrl('  https://example.com/a ')
    expect(inside.calls).toEqual([['open_external_url', { payload: { url: 'https://example.com/a' } }]])

    const outside = setup({ insideShell: () => false })
    await outside.client.openExternalUrl('https://example.com/a')
    expect(outside.deps.openWindow).toHaveBeenCalledWith('https://example.com/a', '_blank', 'noopener,noreferrer')
    expect(outside.calls).toEqual([])

    const refused = setup({ insideShell: () => false, openWindow: () => false })
    await expect(refused.client.openExternalUrl('https://example.com')).rejects.toThrow(
      'system.openExternalUrl.cannotOpenBrowser',
    )
  })

  it('passes the backend error text through unchanged', async () => {
    const { client } = setup({}, () => new Error('Command get_task failed'))
    await expect(client.getTask('task-1')).rejects.toBe('Command get_task failed')
  })

  it('counts an empty merge reply as the requested output path', async () => {
    const empty = setup({}, () => '')
    await expect(empty.client.mergeImageFilesVertical(['/a.png'], '/out.png', 800)).resolves.toBe('/out.png')
    const written = setup({}, () => '/out2.png')
    await expect(written.client.mergeImageFilesVertical(['/a.png'], '/out.png')).resolves.toBe('/out2.png')
  })

  it('normalises automation rows and counts', async () => {
    const { client } = setup({}, (command) =>
      command === 'list_workflow_automation_tasks'
        ? [{ id: 'w1', productName: null }]
        : command === 'count_workflow_automation_queued_running_tasks'
          ? 3.7
          : null,
    )
    await expect(client.listWorkflowAutomationTasks()).resolves.toEqual([
      { id: 'w1', productName: '', productBaseImagePath: '' },
    ])
    await expect(client.countWorkflowAutomationQueuedRunningTasks()).resolves.toBe(3)
    await expect(client.tryClaimWorkflowAutomationTask()).resolves.toBeNull()
  })

  it.each([[-2, 0], ['4', 0], [Number.POSITIVE_INFINITY, 0]])('counts the automation reply %s as %s', async (reply, count) => {
    const { client } = setup({}, () => reply)
    await expect(client.countWorkflowAutomationQueuedRunningTasks()).resolves.toBe(count)
  })

  it('treats missing catalog lists as empty', async () => {
    const { client } = setup({}, () => ({ products: [{ productType: 'a' }] }))
    const snapshot = await client.listProducts()
    expect(snapshot.products).toHaveLength(1)
    expect(snapshot.pointsRules).toEqual([])
    expect(snapshot.productCategoryRefs).toEqual([])
  })

  it('saves text as UTF-8 bytes', async () => {
    const { client, calls } = setup()
    await client.saveTextFile('/a.txt', 'é')
    expect(calls[0][1]).toEqual({ payload: { filePath: '/a.txt', bytes: [0xc3, 0xa9] } })
  })

  it('names the asset date folder in Shanghai time', async () => {
    expect(shanghaiDateFolder(new Date(Date.UTC(2024, 0, 31, 20, 30)))).toBe('20240201')
    const { client, calls } = setup()
    await client.createAssetLibraryItem({ accessToken: null, name: 'a', sourcePath: '/a.png', promptLanguage: 'English' })
    expect(calls[0][1]!.payload).toEqual({
      accessToken: null,
      name: 'a',
      sourcePath: '/a.png',
      dateFolder: '20240201',
      promptLanguage: 'English',
    })
  })

  it('freezes the dialog options before asking the shell', async () => {
    const { client, deps } = setup()
    await client.openFileDialog({ multiple: true, filters: [{ name: 'Images', extensions: ['png'] }] })
    const options = vi.mocked(deps.openDialog).mock.calls[0][0]
    expect(Object.isFrozen(options)).toBe(true)
    expect(options).toEqual({ multiple: true, directory: false, filters: [{ name: 'Images', extensions: ['png'] }] })
  })

  it.each([
    ['ja-JP', '/help#fail', 'https://site.example/ja-JP/help#fail'],
    ['en', 'help', 'https://site.example/help'],
  ])('builds website page addresses in %s', (locale, path, url) => {
    const { client } = setup({ currentLocale: () => locale })
    expect(client.websitePageUrl(path)).toBe(url)
  })

  describe('OCR with cloud fallback', () => {
    const answers = (local: unknown, cloud: unknown) => (command: string) =>
      command === 'run_workspace_ppocr' ? local : cloud

    it('returns the local result without asking the cloud', async () => {
      const { client, calls } = setup({}, answers({ texts: ['a'], regions: [] }, null))
      await expect(client.runWorkspaceOcrWithFallback('/a.png', { accessToken: 't' })).resolves.toEqual({
        texts: ['a'],
        regions: [],
      })
      expect(calls).toHaveLength(1)
    })

    it('fails with the local error unchanged when no one is signed in', async () => {
      const { client, calls } = setup({}, answers(new Error('local broke'), null))
      await expect(client.runWorkspaceOcrWithFallback('/a.png', { accessToken: '  ' })).rejects.toBe('local broke')
      expect(calls.map(([c]) => c)).toEqual(['run_workspace_ppocr'])
    })

    it('asks the cloud with the trimmed token and combines both failures', async () => {
      const { client, calls } = setup({}, answers(new Error('工作目录路径不能为空'), new Error('cloud down')))
      await expect(client.runWorkspaceOcrWithFallback('/a.png', { accessToken: ' tok ' })).rejects.toThrow(
        'system.pathsApi.ocrBothFailed {"localError":"Workspace path cannot be empty","cloudError":"cloud down"}',
      )
      expect(calls[1]).toEqual(['run_workspace_ppocr_cloud', { payload: { imagePath: '/a.png', accessToken: 'tok' } }])
    })
  })
})
