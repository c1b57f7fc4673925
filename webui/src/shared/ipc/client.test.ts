import { describe, expect, it, vi } from 'vitest'
import { backend, fakeIpcClient } from '../../test/fakeIpc'
import { shanghaiDateFolder, type IpcDeps } from './client'
import type { JsonObject } from './types'
import commandTable from './commandTable.json'

interface CommandSpec {
  name: string
  argument: 'payload' | 'locale' | 'path' | 'skipped' | null
  kind: string
  payloadKeys: { key: string; required: boolean }[] | null
}

type Client = ReturnType<typeof fakeIpcClient>
type Wrapper = (...args: unknown[]) => Promise<unknown> | unknown
type Call = [string, JsonObject?]

const plainAnswer = (command: string) => (command === 'build_video_frame_strip_png' ? { compositeAbsolutePath: '/a.png' } : null)

// A client whose backend answers every command through `answer`.
function setup(overrides: Partial<IpcDeps> = {}, answer: (command: string) => unknown = plainAnswer) {
  backend.reset()
  backend.defaults = new Proxy({}, { get: (_, command: string) => () => answer(command) })
  const deps = {
    openDialog: vi.fn(async () => null),
    openWindow: vi.fn(() => true),
    currentLocale: () => 'ja-JP',
    translate: (key: string, params?: JsonObject) => (params ? `${key} ${JSON.stringify(params)}` : key),
    localizeWorkspaceError: (text: string) => (text === '工作目录路径不能为空' ? 'Workspace path cannot be empty' : undefined),
    websiteBaseUrl: () => 'https://site.example/',
    now: () => new Date(Date.UTC(2024, 0, 31, 20, 30)),
    ...overrides,
  }
  const calls = () => backend.calls.map(({ command, args }): Call => (args === undefined ? [command] : [command, args]))
  return { client: fakeIpcClient(deps), calls, deps }
}

const table = commandTable as CommandSpec[]
const byName = new Map(table.map((spec) => [spec.name, spec]))
const camel = (name: string) => name.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase())

// Commands of the table the UI never calls.
const uncalled = [
  'allocate_inspiration_cache_file',
  'allocate_product_library_directory',
  'get_app_locale',
  'get_runtime_events',
  'get_runtime_logs',
  'list_runtime_env_configs',
  'refresh_runtime_env_configs',
]

// Arguments that fill every parameter a wrapper reads, the keys of an
// argument object named in one text; other wrappers get one text per
// declared parameter.
const filled = (keys: string) => Object.fromEntries(keys.trim().split(/\s+/).map((key) => [key, 'x']))
const promptProduct = 'accessToken platform productName sellingPoints productImagePath extraProductImagePaths referenceImagePaths'
const planArgs = { ...filled('accessToken platform productName sellingPoints productImagePath candidates promptLanguage'), planCount: 3 }
const sampleArguments: Record<string, unknown[]> = {
  listTasksPage: [filled('offset limit statusFilter createdFromMs createdToMs fileQuery')],
  cropImageFile: [filled('sourcePath outputPath x y width height')],
  createAssetLibraryItem: [filled('accessToken name sourcePath promptLanguage')],
  planMainImageTypes: [planArgs],
  planDetailImageScreens: [planArgs],
  planAmazonAPlusModules: [planArgs],
  generateProductSetPrompts: [
    filled(`${promptProduct} mainImageTypes detailImageTypes detailStructuredLayout amazonAPlusModuleRules
      marketingContentTypeRules marketingAdPlatformTypeRules generationLanguage promptLanguage`),
  ],
  generateDetailScreenPrompt: [
    filled(`${promptProduct} unifiedDesignSnapshot targetScreenIndex screenOrder screenPrompts generationLanguage promptLanguage`),
  ],
  generateMainProductVideoScript: [
    filled(`accessToken baseImagePath firstFrameImagePath extraProductImagePaths compositionModules durationSeconds
      generationLanguage narrationEnabled subtitlesEnabled productName sellingPoints promptLanguage`),
  ],
  generateVideoProductReplaceStoryboardScript: [filled('accessToken referenceVideoPath durationSeconds replaceSubjectName')],
  generateViralVideoReplicaStoryboardPrompt: [
    filled(`accessToken referenceVideoPath baseImagePath extraProductImagePaths characterImagePath durationSeconds
      productName sellingPoints promptLanguage`),
  ],
  generateSpokenCommerceVideoPrompt: [
    filled(`accessToken baseImagePath extraProductImagePaths productName sellingPoints generationLanguage durationSeconds
      resolution ratio hostGenderLabel hostSkinLabel hostAgeLabel hostRaceLabel promptLanguage`),
  ],
  generateEcomModelDisplayPrompt: [
    filled('accessToken baseImagePath referenceImagePath sceneImagePath productName sellingPoints promptLanguage'),
  ],
  generateSellingPointConversionPrompt: [
    filled(`accessToken baseImagePath extraProductImagePaths platformId generationLanguage aspectRatio productName
      targetSellingPoint promptLanguage`),
  ],
}

const wrappers = Object.entries(setup().client as unknown as Record<string, unknown>).filter(
  (entry): entry is [string, Wrapper] => typeof entry[1] === 'function',
)

// The backend commands one wrapper sends, called with its sample arguments.
async function commandsSentBy(client: Client, name: string) {
  const wrapper = (client as unknown as Record<string, Wrapper>)[name]
  await wrapper(...(sampleArguments[name] ?? Array(wrapper.length).fill('x')))
  return backend.calls.filter((call) => !call.command.startsWith('shell/'))
}

describe('IpcClient against the command table', () => {
  it('reads the 106 commands of the table, each once and of a kind', () => {
    expect(byName.size).toBe(106)
    expect(table).toHaveLength(106)
    expect(table.filter((spec) => !spec.kind)).toEqual([])
  })

  it.each(wrappers.map(([name]) => name))('%s sends only commands of the table, in their argument style and payload keys', async (name) => {
    const { client } = setup()
    for (const { command, args } of await commandsSentBy(client, name)) {
      const spec = byName.get(command)
      expect(spec, command).toBeDefined()
      if (!spec) continue
      if (spec.argument === null) {
        expect(args).toBeUndefined()
        continue
      }
      expect(Object.keys(args ?? {})).toEqual([spec.argument])
      if (spec.argument !== 'payload' || !spec.payloadKeys) continue
      const sent = Object.keys((args?.payload ?? {}) as object)
      const known = spec.payloadKeys.map((entry) => entry.key)
      expect(sent.filter((key) => !known.includes(key)), `${command}: keys the backend does not read`).toEqual([])
      const missing = spec.payloadKeys.filter((entry) => entry.required && !sent.includes(entry.key)).map((entry) => entry.key)
      expect(missing, `${command}: required keys not sent`).toEqual([])
    }
  })

  it.each(table.filter((spec) => !uncalled.includes(spec.name)).map((spec) => spec.name))(
    'has a wrapper named after %s that sends it once',
    async (command) => {
      const { client } = setup()
      const sent = await commandsSentBy(client, camel(command))
      expect(sent.map((call) => call.command)).toEqual([command])
    },
  )

  it('has no wrapper for the commands the UI never calls', () => {
    const { client } = setup()
    for (const name of uncalled) expect(client).not.toHaveProperty(camel(name))
  })
})

describe('IpcClient', () => {
  it('sends set_workspace_directory as a bare path and no-argument commands without an object', async () => {
    const { client, calls } = setup()
    await client.setWorkspaceDirectory('/work')
    await client.listTasks()
    expect(calls()).toEqual([['set_workspace_directory', { path: '/work' }], ['list_tasks']])
  })

  it('fills the locale from the current UI language where the caller gives none', async () => {
    const { client, calls } = setup()
    await client.setAppLocale()
    await client.syncProductsFromCloud()
    await client.fetchProductOption(null, 'main_image_types')
    expect(calls()).toEqual([
      ['set_app_locale', { locale: 'ja-JP' }],
      ['sync_products_from_cloud', { payload: { locale: 'ja-JP' } }],
      ['fetch_product_option', { payload: { accessToken: null, optionKey: 'main_image_types', locale: 'ja-JP' } }],
    ])
  })

  it('always sends the delete flags as booleans', async () => {
    const { client, calls } = setup()
    await client.deleteLibraryProduct('p1')
    await client.deleteAssetLibraryItem('a1', true)
    expect(calls().map(([, args]) => args)).toEqual([
      { payload: { id: 'p1', removeProductDir: false } },
      { payload: { id: 'a1', removeFile: true } },
    ])
  })

  it('omits unset filters of list_tasks_page', async () => {
    const { client, calls } = setup()
    await client.listTasksPage({ offset: 20, limit: 10, fileQuery: 'cup' })
    expect(calls()[0][1]).toEqual({ payload: { offset: 20, limit: 10, fileQuery: 'cup' } })
    expect(Object.keys(calls()[0][1]!.payload as object)).toEqual(['offset', 'limit', 'fileQuery'])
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
    const payload = calls()[0][1]!.payload as Record<string, unknown>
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
    expect(calls()[0][1]!.payload).toMatchObject({ durationSeconds: sent, replaceSubjectName: 'cup' })
  })

  it('refuses a replace storyboard without a subject name before calling', async () => {
    const { client, calls } = setup()
    await expect(
      client.generateVideoProductReplaceStoryboardScript({
        accessToken: 't',
        referenceVideoPath: '/v.mp4',
        durationSeconds: 5,
        replaceSubjectName: '  ',
      }),
    ).rejects.toThrow('请填写被替换商品主体名称。')
    expect(calls()).toEqual([])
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
    expect(calls()[0][1]!.payload).toMatchObject({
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
    expect(calls()[0][1]!.payload).toMatchObject({ extraProductImagePaths: [] })
    expect(calls()[1][1]!.payload).toMatchObject({ firstFrameImagePath: null })
  })

  it('fails openExternalUrl on a blank address without calling anything', async () => {
    const { client, calls, deps } = setup()
    await expect(client.openExternalUrl('   ')).rejects.toThrow('system.openExternalUrl.emptyUrl')
    expect(calls()).toEqual([])
    expect(deps.openWindow).not.toHaveBeenCalled()
  })

  it('opens external addresses through the backend inside the shell and a new window outside it', async () => {
    const inside = setup()
    await inside.client.openExternalUrl('  https://example.com/a ')
    expect(inside.calls()).toEqual([['open_external_url', { payload: { url: 'https://example.com/a' } }]])

    const outside = setup({ insideShell: () => false })
    await outside.client.openExternalUrl('https://example.com/a')
    expect(outside.deps.openWindow).toHaveBeenCalledWith('https://example.com/a', '_blank', 'noopener,noreferrer')
    expect(outside.calls()).toEqual([])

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
    expect(calls()[0][1]).toEqual({ payload: { filePath: '/a.txt', bytes: [0xc3, 0xa9] } })
  })

  it('names the asset date folder in Shanghai time', async () => {
    expect(shanghaiDateFolder(new Date(Date.UTC(2024, 0, 31, 20, 30)))).toBe('20240201')
    const { client, calls } = setup()
    await client.createAssetLibraryItem({ accessToken: null, name: 'a', sourcePath: '/a.png', promptLanguage: 'English' })
    expect(calls()[0][1]!.payload).toEqual({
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
      expect(calls()).toHaveLength(1)
    })

    it('fails with the local error unchanged when no one is signed in', async () => {
      const { client, calls } = setup({}, answers(new Error('local broke'), null))
      await expect(client.runWorkspaceOcrWithFallback('/a.png', { accessToken: '  ' })).rejects.toBe('local broke')
      expect(calls().map(([c]) => c)).toEqual(['run_workspace_ppocr'])
    })

    it('asks the cloud with the trimmed token and combines both failures', async () => {
      const { client, calls } = setup({}, answers(new Error('工作目录路径不能为空'), new Error('cloud down')))
      await expect(client.runWorkspaceOcrWithFallback('/a.png', { accessToken: ' tok ' })).rejects.toThrow(
        'system.pathsApi.ocrBothFailed {"localError":"Workspace path cannot be empty","cloudError":"cloud down"}',
      )
      expect(calls()[1]).toEqual(['run_workspace_ppocr_cloud', { payload: { imagePath: '/a.png', accessToken: 'tok' } }])
    })
  })
})
