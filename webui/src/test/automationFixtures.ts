// Small catalog fixtures for the automation page tests.
import { featureProductTypes } from '../shared/features/vocabulary'
import type { ProductDefinition, ProductPointsRuleRow, TaskFormField } from '../shared/ipc/types'
import type { WorkflowAutomationRow } from '../features/automation/model'
import type { WorkflowProductDefinitions } from '../features/automation/engine/deps'

const select = (key: string, options: unknown, extra: Partial<TaskFormField> = {}): TaskFormField => ({
  key,
  label: key,
  type: 'select',
  required: true,
  options,
  ...extra,
})

const product = (productType: string, fields: TaskFormField[]): ProductDefinition => ({
  productType,
  name: productType,
  executionMode: 'cloud',
  form: { fields },
})

const languages = ['简体中文', 'English']
const host = ['model_gender', 'model_skin_tone', 'model_age_stage', 'model_race'].map((key) =>
  select(key, [`${key}-a`, `${key}-b`]),
)

export function fixtureProducts(): WorkflowProductDefinitions {
  return {
    main_image: product(featureProductTypes.productSetImage, [
      select('platform_id', [{ label: 'Amazon', value: 'amazon' }, { label: '淘宝', value: 'taobao' }], { default: 'amazon' }),
      select('model_key', ['gpt-image', 'seedream-4'], { default: 'seedream-4' }),
      select('image_text_language', languages),
    ]),
    detail_image: product(featureProductTypes.productDetailImage, [
      select('model_key', ['seedream-4']),
      select('image_text_language', languages),
      select('image_ratio', ['1:1', '9:16']),
    ]),
    selling_point_conversion: product(featureProductTypes.sellingPointConversionImage, [
      select('model_key', ['nano-banana']),
      select('generation_language', languages, { default: 'English' }),
    ]),
    amazon_a_plus: product(featureProductTypes.amazonAPlusImage, [
      select('model_key', ['seedream-4']),
      select('image_text_language', languages),
    ]),
    main_product_video: product(featureProductTypes.productImageVideo, [
      select('model_key', ['kling', 'vidu-q2-pro-fast']),
      select('generation_language', languages),
      select('resolution', null, {
        dependsOn: 'model_key',
        optionsByModel: { kling: ['480p', '720p', '1080p'], 'vidu-q2-pro-fast': ['480p', '720p', '1080p'] },
      }),
      select('ratio', ['9:16', '16:9']),
      select('duration', ['3', '5', '10', '15'], { default: '5' }),
      select('narration_enabled', ['true', 'false']),
    ]),
    spoken_commerce_video: product(featureProductTypes.spokenCommerceVideo, [
      select('model_key', ['vidu-q2-pro-fast']),
      ...host,
      select('generation_language', languages),
      select('resolution', ['720p', '1080p']),
      select('ratio', ['9:16']),
      select('duration', ['5', '8', '10', '12', '15'], { default: 12 }),
    ]),
  }
}

export const fixtureRules: ProductPointsRuleRow[] = [
  { productType: featureProductTypes.productSetImage, modelKey: '', pointsCost: 10 },
  {
    productType: featureProductTypes.productDetailImage,
    modelKey: '',
    pointsCost: 8,
    pointsCostParams: { detail_screen_count: { __multiplyByIntegerValue: true }, image_ratio: { '9:16': 2 } },
  },
  { productType: featureProductTypes.sellingPointConversionImage, modelKey: '', pointsCost: 5 },
  { productType: featureProductTypes.amazonAPlusImage, modelKey: '', pointsCost: 20 },
  { productType: featureProductTypes.productImageVideo, modelKey: '', pointsCost: 30, pointsCostParams: { duration: { '10': 2 } } },
  { productType: featureProductTypes.spokenCommerceVideo, modelKey: '', pointsCost: 40 },
]

export function fixtureRow(overrides: Partial<WorkflowAutomationRow> = {}): WorkflowAutomationRow {
  return {
    id: 'row-1',
    batchId: 'batch-1',
    sourceImagePath: '/pictures/mug.png',
    productId: '',
    productName: '',
    productBaseImagePath: '',
    status: 'queued',
    configJson: '{}',
    nodesStateJson: '[]',
    executedNodes: 0,
    failedNodes: 0,
    errorMessage: null,
    createdAt: 1_700_000_000_000,
    updatedAt: 1_700_000_000_000,
    ...overrides,
  }
}
