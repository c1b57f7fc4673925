import type { IpcClient } from '../../../shared/ipc/client'
import type { JsonObject, ProductDefinition } from '../../../shared/ipc/types'
import type { GenerationNodeKey } from '../model'
import { nodeProductType } from '../model'

// What the engine needs from the shell; tests pass fakes.
export interface EngineDeps {
  ipc: IpcClient
  translate: (key: string) => string
  // Prompt-language name of the current UI language.
  promptLanguage: () => string
  now: () => number
  sleep: (ms: number) => Promise<void>
  // Dispatches the in-page automation event.
  notifyUpdated: () => void
}

// The catalog entries of the six generation nodes, null when absent.
export type WorkflowProductDefinitions = Readonly<Record<GenerationNodeKey, ProductDefinition | null>>

export function workflowDefinitionsFromCatalog(products: readonly ProductDefinition[]): WorkflowProductDefinitions {
  const find = (key: GenerationNodeKey) => products.find((p) => p.productType === nodeProductType[key]) ?? null
  return {
    main_image: find('main_image'),
    detail_image: find('detail_image'),
    selling_point_conversion: find('selling_point_conversion'),
    amazon_a_plus: find('amazon_a_plus'),
    main_product_video: find('main_product_video'),
    spoken_commerce_video: find('spoken_commerce_video'),
  }
}

export interface LibraryProduct {
  id: string
  name: string
  sellingPoints: string
  baseImagePath: string
  productDirPath: string
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function toLibraryProduct(record: JsonObject | null | undefined): LibraryProduct | null {
  if (!record || text(record.id) === '') return null
  return {
    id: text(record.id),
    name: text(record.name),
    sellingPoints: text(record.sellingPoints),
    baseImagePath: text(record.baseImagePath),
    productDirPath: text(record.productDirPath),
  }
}
