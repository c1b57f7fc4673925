// The product scene task: its checks in their order, and its input.
import { featureProductTypes } from '../../../shared/features/vocabulary'
import type { JsonObject } from '../../../shared/ipc/types'
import { fileStemOf, readinessStep, safeFileStem, type Check } from './submitSteps'

export const productSceneType = featureProductTypes.productSceneImage

export interface SceneSubmitContext {
  token: string
  definitionLoaded: boolean
  picture: string
  productDirPath: string
  scenePicture: string
  points: number
  balance: number
}

type SceneCheck = 'token' | 'definition' | 'picture' | 'folder' | 'scene' | 'points'

export const sceneChecks: Record<SceneCheck, Check<SceneSubmitContext>> = {
  token: (c) => (c.token ? undefined : { key: 'productWorkspace.shared.loginRequiredScene' }),
  definition: (c) => (c.definitionLoaded ? undefined : { key: 'productWorkspace.auto.k61' }),
  picture: (c) => (c.picture ? undefined : { key: 'productWorkspace.shared.missingBaseImage' }),
  folder: (c) => (c.productDirPath.trim() ? undefined : { key: 'productWorkspace.auto.k39' }),
  scene: (c) => (c.scenePicture.trim() ? undefined : { key: 'productWorkspace.shared.selectScene' }),
  points: (c) =>
    c.points > c.balance ? { key: 'productWorkspace.shared.insufficientPoints', params: { cost: c.points, balance: c.balance } } : undefined,
}

// Points come before readiness in this dialog.
export const sceneCheckOrder = ['token', 'definition', 'picture', 'folder', 'scene', 'points', readinessStep] as const

export const sceneReadinessKeys = { failedKey: 'productWorkspace.auto.k46', notReadyKey: 'productWorkspace.auto.k25' }

export interface SceneInputOptions {
  picture: string
  scenePicture: string
  modelKey: string
  ratio: string
  extraPrompt: string
  productDirPath: string
  // The translated "_scene" suffix and the stem used when the picture has none.
  suffix: string
  fallbackStem: string
}

export function sceneTaskInput(o: SceneInputOptions): JsonObject {
  return {
    image: o.picture,
    scene_image: o.scenePicture.trim(),
    model_key: o.modelKey,
    image_ratio: o.ratio,
    extra_prompt: o.extraPrompt.trim(),
    custom_base_name: safeFileStem(`${fileStemOf(o.picture)}${o.suffix}`, `${o.fallbackStem}${o.suffix}`),
    output_dir: o.productDirPath,
  }
}
