// Small catalogue entries shaped like the cloud's same-style products.
import { featureProductTypes } from '../shared/features/vocabulary'
import type { ProductDefinition, ProductPointsRuleRow, TaskFormField } from '../shared/ipc/types'

const select = (key: string, label: string, values: string[], extra: Partial<TaskFormField> = {}): TaskFormField => ({
  key,
  label,
  type: 'select',
  required: false,
  options: values.map((value) => ({ label: value, value })),
  ...extra,
})

const commonFields: TaskFormField[] = [
  { key: 'image', label: 'Product image', type: 'image_select', required: true, multiple: true },
  select('generation_language', 'Language', ['English', '简体中文']),
  select('model_key', 'Model', ['m1', 'm2']),
]
const tailFields: TaskFormField[] = [
  { key: 'prompt', label: 'Prompt', type: 'textarea', required: true },
  { key: 'custom_base_name', label: 'File name', type: 'text', required: false },
  { key: 'output_dir', label: 'Output', type: 'directory_path', required: true, default: '0' },
]

const policies = {
  executionMode: 'cloud',
  batchPolicy: { enabled: true, inputField: 'image', sourceField: 'image', splitMode: 'per_file' },
  outputPolicy: { enabled: true, directoryField: 'output_dir', fileNameTemplate: '{baseName}_same' },
}

export const imageSameStyleDefinition: ProductDefinition = {
  productType: featureProductTypes.imageSameStyle,
  name: 'Image same style',
  ...policies,
  form: {
    fields: [
      ...commonFields,
      select('image_ratio', 'Ratio', ['1:1', '3:4', '16:9'], { default: '3:4' }),
      ...tailFields,
      { key: 'reference_image', label: 'Reference', type: 'image_path', required: false, default: '/old/ref.png' },
    ],
  },
}

export const videoSameStyleDefinition: ProductDefinition = {
  productType: featureProductTypes.videoSameStyle,
  name: 'Video same style',
  ...policies,
  form: {
    fields: [
      ...commonFields,
      select('resolution', 'Resolution', ['720p', '1080p']),
      select('ratio', 'Ratio', ['9:16', '16:9']),
      select('duration', 'Duration', ['5', '10']),
      ...tailFields,
      { key: 'reference_video', label: 'Reference video', type: 'text', required: false, default: '/old/ref.mp4' },
    ],
  },
}

export const sameStyleRules: ProductPointsRuleRow[] = [
  { productType: featureProductTypes.imageSameStyle, modelKey: '', pointsCost: 10 },
  { productType: featureProductTypes.imageSameStyle, modelKey: 'm2', pointsCost: 25 },
  { productType: featureProductTypes.videoSameStyle, modelKey: '', pointsCost: 40 },
]
