import { act } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import { createI18n } from '../../../shared/i18n/instance'
import type { JsonObject, ProductPointsRuleRow } from '../../../shared/ipc/types'
import { backend } from '../../../test/fakeIpc'
import { byText, click, flush, render, typeInto, type Rendered } from '../../../test/render'
import { workflowAutomationUpdatedEvent } from '../model'
import { fixtureProducts } from '../../../test/automationFixtures'

vi.mock('../../../shared/ipc', async () => (await import('../../../test/fakeIpc')).fakeIpcModule())
const toast = vi.hoisted(() => ({ success: vi.fn(), error: vi.fn(), warning: vi.fn() }))
vi.mock('sonner', () => ({ toast }))

const { CreateWorkflowAutomationDialog } = await import('./CreateWorkflowAutomationDialog')

// 10 points per main image; the other nodes are switched off in the tests.
const rules: ProductPointsRuleRow[] = [{ productType: featureProductTypes.productSetImage, modelKey: '', pointsCost: 10 }]
const optionReplies: Record<string, unknown[]> = {
  main_image_types: [{ label: 'White background', value: 'white' }, { label: 'Scene', value: 'scene' }],
  detail_image_types: [{ label: 'Hero', value: 'hero' }],
  amazon_a_plus_modules: [{ label: 'Banner', value: 'banner' }],
  main_video_types: [{ label: 'Close-up', value: 'close' }],
}

let view: Rendered
const onOpenChange = vi.fn()
const onCreated = vi.fn()

function dialogProps(balance: number) {
  return {
    open: true,
    onOpenChange,
    session: { accessToken: 'token-1', pointsBalance: balance },
    definitions: fixtureProducts(),
    pointsRules: rules,
    onCreated,
  }
}

const dialog = () => document.querySelector('[role="dialog"]') as HTMLElement
const section = (name: string) => dialog().querySelector(`[data-section="${name}"]`) as HTMLElement
const runButton = () => byText(dialog(), 'button', 'Run') as HTMLButtonElement
const estimateLine = () => dialog().querySelector('[data-testid="wf-points-estimate"]')?.textContent

async function openWithFourImagesPerRow(balance: number) {
  view = await render(<CreateWorkflowAutomationDialog {...dialogProps(balance)} />)
  await flush()
  await click(section('detailImage').querySelector('[role="switch"]'))
  await click(section('sellingPoint').querySelector('[role="switch"]'))
  await typeInto(section('mainImage').querySelector('[data-field="mainTypes-count"] input'), '4')
  backend.handlers['shell/open_dialog'] = () => ['/shots/a.png', '/shots/b.png', '/shots/c.png']
  await click(byText(section('images'), 'button', 'Add files'))
  await flush()
}

beforeEach(() => {
  backend.reset()
  backend.handlers.fetch_product_option = (payload) => ({ options: optionReplies[payload.optionKey as string] })
  backend.handlers.validate_task_files = (payload) =>
    (payload.paths as string[]).map((path) => ({ path, sizeBytes: 2048 }))
  backend.handlers.create_workflow_automation_tasks = () => null
})
afterEach(async () => {
  await view?.unmount()
  vi.clearAllMocks()
})

describe('CreateWorkflowAutomationDialog', () => {
  it('fetches the four option lists with the token and the UI language when it opens', async () => {
    view = await render(<CreateWorkflowAutomationDialog {...dialogProps(100)} />)
    await flush()
    expect(backend.payloadsOf('fetch_product_option')).toEqual(
      ['main_image_types', 'detail_image_types', 'amazon_a_plus_modules', 'main_video_types'].map((optionKey) => ({
        accessToken: 'token-1',
        optionKey,
        locale: 'en',
      })),
    )
  })

  it('compares the batch total with the balance before it allows a run', async () => {
    await openWithFourImagesPerRow(100)
    expect(estimateLine()).toBe('Estimated total: 120 credits (≈40 per workflow × 3 files). Balance: 100.')
    expect(runButton().disabled).toBe(true)

    await view.rerender(<CreateWorkflowAutomationDialog {...dialogProps(120)} />)
    expect(runButton().disabled).toBe(false)
  })

  it('writes one queued row per image with the shared configuration, then tells the page', async () => {
    const updated = vi.fn()
    window.addEventListener(workflowAutomationUpdatedEvent, updated)
    await openWithFourImagesPerRow(500)
    await click(runButton())
    window.removeEventListener(workflowAutomationUpdatedEvent, updated)

    const [{ tasks }] = backend.payloadsOf('create_workflow_automation_tasks') as { tasks: JsonObject[] }[]
    expect(tasks.map((row) => row.sourceImagePath)).toEqual(['/shots/a.png', '/shots/b.png', '/shots/c.png'])
    expect(new Set(tasks.map((row) => row.batchId)).size).toBe(1)
    expect(new Set(tasks.map((row) => row.id)).size).toBe(3)
    expect(tasks[0]).toMatchObject({ status: 'queued', productId: '', executedNodes: 0, failedNodes: 0, errorMessage: null })
    expect(JSON.parse(tasks[0].configJson as string)).toEqual({
      mainImage: {
        enabled: true,
        platformId: 'amazon',
        modelKey: 'seedream-4',
        language: '简体中文',
        imageRatio: '1:1',
        mode: 'smart',
        smartCount: 4,
      },
    })
    expect(tasks.every((row) => row.configJson === tasks[0].configJson && row.nodesStateJson === tasks[0].nodesStateJson)).toBe(true)
    expect(JSON.stringify(tasks)).not.toContain('token-1')

    expect(updated).toHaveBeenCalledTimes(1)
    expect(toast.success).toHaveBeenCalledWith('Created 3 automation tasks.')
    expect(onCreated).toHaveBeenCalledTimes(1)
    expect(onOpenChange).toHaveBeenCalledWith(false)
  })

  it('stays open with its files when the rows cannot be written', async () => {
    backend.handlers.create_workflow_automation_tasks = () => new Error('disk full')
    await openWithFourImagesPerRow(500)
    await click(runButton())
    expect(toast.error).toHaveBeenCalledWith('Failed to create')
    expect(onOpenChange).not.toHaveBeenCalled()
    expect(onCreated).not.toHaveBeenCalled()
    expect(section('images').textContent).toContain('/shots/a.png')
    expect(runButton().disabled).toBe(false)
  })

  it('keeps the run refused and shows no price while a manual node has no tick', async () => {
    await openWithFourImagesPerRow(500)
    await click(section('mainImage').querySelector('input[value="manual"]'))
    expect(estimateLine()).toBe('The price shows once every switched-on step has its options. Balance: 500.')
    expect(runButton().disabled).toBe(true)

    await click(byText(section('mainImage'), 'label', 'Scene')?.querySelector('input'))
    expect(estimateLine()).toContain('Estimated total: 30 credits')
    expect(runButton().disabled).toBe(false)
  })

  it('forgets the picked files on closing, keeps the settings and sets the screen ratio again', async () => {
    await openWithFourImagesPerRow(500)
    await click(section('detailImage').querySelector('[role="switch"]'))
    const screenRatio = () => section('detailImage').querySelector('[data-field="screenRatio"] select') as HTMLSelectElement
    await act(async () => {
      screenRatio().value = '9:16'
      screenRatio().dispatchEvent(new Event('change', { bubbles: true }))
    })
    expect(screenRatio().value).toBe('9:16')

    await view.rerender(<CreateWorkflowAutomationDialog {...dialogProps(500)} open={false} />)
    await view.rerender(<CreateWorkflowAutomationDialog {...dialogProps(500)} />)
    await flush()
    expect(section('images').textContent).not.toContain('/shots/a.png')
    expect(screenRatio().value).toBe('3:4')
    const mainCount = section('mainImage').querySelector('[data-field="mainTypes-count"] input') as HTMLInputElement
    expect(mainCount.value).toBe('4')
    expect(section('sellingPoint').querySelector('[role="switch"]')?.getAttribute('aria-checked')).toBe('false')
    expect(backend.countOf('fetch_product_option')).toBe(8)
  })

  it('leaves every option list empty when one fetch fails', async () => {
    backend.handlers.fetch_product_option = (payload) =>
      payload.optionKey === 'main_video_types'
        ? new Error('offline')
        : { options: optionReplies[payload.optionKey as string] }
    await openWithFourImagesPerRow(500)
    expect(estimateLine()).toContain('Estimated total: 120 credits')
    expect(section('mainImage').textContent).toContain('The options could not be loaded: offline')
    expect(section('mainImage').textContent).not.toContain('Sign in')
    expect(runButton().disabled).toBe(true)
  })

  it.each([
    ['signed out', '', () => ({ options: [] }), 'Sign in to load the options.'],
    ['offered none', 'token', () => ({ options: [] }), 'The service offers no options for this step.'],
    ['refused without a reason', 'token', () => new Error(''), 'The options could not be loaded.'],
  ])('names the cause of an empty option list when %s', async (_, token, answer, note) => {
    backend.handlers.fetch_product_option = answer
    view = await render(<CreateWorkflowAutomationDialog {...dialogProps(500)} session={{ ...dialogProps(500).session, accessToken: token }} />)
    await flush()
    expect(section('mainImage').querySelector('.hint')?.textContent).toBe(note)
  })

  it('counts one file in the singular', async () => {
    view = await render(<CreateWorkflowAutomationDialog {...dialogProps(500)} />)
    await flush()
    backend.handlers['shell/open_dialog'] = () => ['/shots/a.png']
    await click(byText(section('images'), 'button', 'Add files'))
    await flush()
    expect(estimateLine()).toContain('× 1 file). Balance: 500.')
  })
})

describe('why Run is disabled', () => {
  const missingAt = (element: Element | null | undefined) => element?.querySelector('.wf-missing')?.textContent
  const footerNotes = () => [...dialog().querySelectorAll('.wf-dialog-footer .wf-missing')].map((note) => note.textContent)

  async function openWithOneImage(props: Partial<ReturnType<typeof dialogProps>> = {}) {
    view = await render(<CreateWorkflowAutomationDialog {...dialogProps(500)} {...props} />)
    await flush()
    backend.handlers['shell/open_dialog'] = () => ['/shots/a.png']
    await click(byText(section('images'), 'button', 'Add files'))
    await flush()
  }

  it('names a step whose options the service does not offer, next to it, with the price still shown', async () => {
    backend.handlers.fetch_product_option = (payload) =>
      payload.optionKey === 'main_image_types' ? { options: [] } : { options: optionReplies[payload.optionKey as string] }
    await openWithOneImage()
    expect(estimateLine()).toContain('Estimated total:')
    expect(runButton().disabled).toBe(true)
    expect(missingAt(section('mainImage'))).toBe('Nothing to choose here: turn this step off to run.')
    expect(dialog().querySelectorAll('.wf-dialog-body .wf-missing')).toHaveLength(1)
    expect(footerNotes()).toEqual(['Run is unavailable until the marked items are complete.'])

    await click(section('mainImage').querySelector('[role="switch"]'))
    expect(runButton().disabled).toBe(false)
    expect(dialog().querySelectorAll('.wf-missing')).toHaveLength(0)
  })

  it('names the empty choice of a step at its own field', async () => {
    const products = fixtureProducts()
    const spoken = products.spoken_commerce_video!
    const fields = spoken.form!.fields!.filter((field) => field.key !== 'model_race')
    await openWithOneImage({ definitions: { ...products, spoken_commerce_video: { ...spoken, form: { fields } } } })
    await click(section('spokenVideo').querySelector('[role="switch"]'))
    expect(runButton().disabled).toBe(true)
    expect(missingAt(section('spokenVideo').querySelector('[data-field="race"]'))).toBe('Choose one to run.')
    expect(section('spokenVideo').querySelectorAll('.wf-missing')).toHaveLength(1)
  })

  it('asks for a tick in a manual step and for a picture before anything is added', async () => {
    view = await render(<CreateWorkflowAutomationDialog {...dialogProps(500)} />)
    await flush()
    expect(missingAt(section('images'))).toBe('Add at least one product image to run.')
    await click(section('mainImage').querySelector('input[value="manual"]'))
    expect(missingAt(section('mainImage'))).toBe('Tick at least one to run.')
    await click(byText(section('mainImage'), 'label', 'Scene')?.querySelector('input'))
    expect(missingAt(section('mainImage'))).toBeUndefined()
  })

  it('says at the Run button that a signed-out user must sign in', async () => {
    await openWithOneImage({ session: { accessToken: '', pointsBalance: 500 } })
    expect(runButton().disabled).toBe(true)
    expect(footerNotes()).toContain('Sign in to run.')
  })
})

describe('the file count of the estimate', () => {
  it.each([
    ['en', 1, '× 1 file)'],
    ['en', 3, '× 3 files)'],
    ['fr', 1, '× 1 fichier)'],
    ['fr', 2, '× 2 fichiers)'],
    ['es', 1, '× 1 archivo)'],
    ['pt', 4, '× 4 arquivos)'],
    ['zh-CN', 1, '× 1 个文件）'],
    ['zh-TW', 2, '× 2 個檔案）'],
    ['ja-JP', 1, '× 1 ファイル）'],
  ] as const)('%s with %i file(s) reads %s', async (locale, count, expected) => {
    const i18n = await createI18n(locale)
    const text = i18n.t('workflowAutomation.pointsEstimateFooter', { total: 10, perTask: 10, count, balance: 5 })
    expect(text).toContain(expected)
    expect(text).not.toContain('(s)')
  })
})
