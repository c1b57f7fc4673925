// Test support: a pipeline pre-analysis task as the workspace page creates it.
import type { JsonObject, Task } from '../shared/ipc/types'
import { buildPipelineInputKeys, preAnalysisProductType, type PipelineHandOver } from '../features/pipeline/pipelineInput'

export const handOver: PipelineHandOver = {
  sourceVideoPath: '/videos/source.mp4',
  downloadedVideoLocalPath: '',
  productOutputDir: '/ws/products/mug',
  storyboardScript: 'Shot 1: the mug on a table',
  storyboardScriptPath: '/ws/products/mug/script.txt',
  preciseModelKey: 'precise-v2',
  preciseResolution: '720p',
  preciseRatio: '16:9',
  durationSec: 8,
  detailImagePaths: [],
}

export function preTask(
  id: string,
  options: { status?: string; handOver?: Partial<PipelineHandOver>; input?: JsonObject; output?: JsonObject } = {},
): Task {
  return {
    id,
    productType: preAnalysisProductType,
    status: options.status ?? 'success',
    input: {
      reference_image: '/ws/products/mug/base.png',
      reference_images: ['/ws/products/mug/base.png', '/ws/products/mug/side.png'],
      __composite_staging_path: '/ws/products/mug/.tmp/strip.png',
      replace_subject_name: 'mug',
      output_dir: '/ws/products/mug/.tmp',
      ...buildPipelineInputKeys({ ...handOver, ...options.handOver }),
      ...options.input,
    },
    output: options.output ?? { primaryPath: `/ws/products/mug/.tmp/${id}-frames.png` },
  }
}
