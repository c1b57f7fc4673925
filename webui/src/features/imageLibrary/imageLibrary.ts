// Pure rules of the model and scene library pages (twins that differ in
// product, commands, texts and the order form's layout).
import type { FormValues } from '../../shared/forms/taskFormState'
import type { JsonObject, ProductDefinition, TaskFormField } from '../../shared/ipc/types'

export type ImageLibraryKindKey = 'model' | 'scene'

export interface ImageLibraryItem {
  id: string
  name: string
  status: 'generating' | 'success' | 'failed' | string
  formInput?: JsonObject | null
  imagePath?: string
  lastTaskId?: string
  updatedAt?: number
  imported?: boolean
}

export const imageLibraryPollMs = 2500
export const finishedTaskStatuses = ['success', 'failed', 'canceled']
export const sceneImageMaxBytes = 10485760

export interface ImageLibraryKind {
  kind: ImageLibraryKindKey
  productType: string
  // Translation prefix of the page's own texts.
  prefix: 'modelLibrary' | 'sceneLibrary'
  titleKey: string
  loadFailedKey: string
  addKey: string
  deletedKey: string
  // Rows of field keys of the order form's right column; the left holds the reference image.
  rightColumn: string[][]
}

export const imageLibraryKinds: Record<ImageLibraryKindKey, ImageLibraryKind> = {
  model: {
    kind: 'model',
    productType: 'cloud.model_generate',
    prefix: 'modelLibrary',
    titleKey: 'nav.modelLibrary',
    loadFailedKey: 'libraries.loadModelFailed',
    addKey: 'modelLibrary.addModel',
    deletedKey: 'modelLibrary.modelDeleted',
    rightColumn: [
      ['model_name', 'model_country'],
      ['model_gender', 'model_skin_tone'],
      ['model_age_stage', 'model_race'],
      ['model_key'],
      ['extra_prompt'],
    ],
  },
  scene: {
    kind: 'scene',
    productType: 'cloud.scene_generate',
    prefix: 'sceneLibrary',
    titleKey: 'nav.sceneLibrary',
    loadFailedKey: 'libraries.loadSceneFailed',
    addKey: 'sceneLibrary.addScene',
    deletedKey: 'sceneLibrary.sceneDeleted',
    rightColumn: [['scene_name'], ['model_key'], ['extra_prompt']],
  },
}

// The backend fills the name and the output folder itself.
const backendKeys = new Set(['custom_base_name', 'output_dir'])
export const orderFormFields = (product: ProductDefinition): TaskFormField[] =>
  product.form.fields.filter((field) => !backendKeys.has(field.key))

// Earlier texts, choices and lists are taken over; numbers are not.
export function regenerateValues(defaults: FormValues, fields: readonly TaskFormField[], previous: JsonObject | null | undefined): FormValues {
  const values = { ...defaults }
  for (const field of fields) {
    const value = previous?.[field.key]
    if (typeof value === 'string' || typeof value === 'boolean' || Array.isArray(value)) values[field.key] = value
  }
  return values
}

export function orderFormInput(fields: readonly TaskFormField[], values: FormValues): JsonObject {
  const input: JsonObject = {}
  for (const field of fields) {
    const value = values[field.key]
    input[field.key] = (typeof value === 'string' ? value.trim() : value) as JsonObject[string]
  }
  return input
}

const fileKinds = new Set(['taskfile', 'image_select', 'imageselect'])

// The values the price depends on: non-blank texts (trimmed), numbers and booleans of non-file fields.
export function priceInput(fields: readonly TaskFormField[], values: FormValues): JsonObject {
  const input: JsonObject = {}
  for (const field of fields) {
    if (fileKinds.has(String(field.type ?? '').trim().toLowerCase())) continue
    const value = values[field.key]
    if (typeof value === 'string' && value.trim() !== '') input[field.key] = value.trim()
    else if (typeof value === 'number' || typeof value === 'boolean') input[field.key] = value
  }
  return input
}

export const canRegenerate = (item: ImageLibraryItem) => item.status === 'success' && item.imported !== true
