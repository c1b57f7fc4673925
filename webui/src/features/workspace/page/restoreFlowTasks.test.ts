import { describe, expect, it } from 'vitest'
import type { Task } from '../../../shared/ipc/types'
import { restoredFlowTasks } from './restoreFlowTasks'

const t = (key: string) => `t:${key}`
const task = (id: string, productType: string, status: string, input: Record<string, unknown>, output?: unknown) =>
  ({ id, productType, status, input, output }) as unknown as Task

describe('restoredFlowTasks', () => {
  it('keeps the unfinished precise and viral tasks of the folder, with their captions', () => {
    const tasks = [
      task('p1', 'cloud.video_product_replace_precise_analysis', 'running', { output_dir: 'C:\\ws\\mug\\', custom_base_name: '视频商品精准替换' }),
      task('p2', 'cloud.video_product_replace_precise_analysis', 'queued', { output_dir: 'C:/ws/mug' }),
      task('v1', 'cloud.storyboard_to_video', 'pending', { output_dir: ' C:/ws/mug ', custom_base_name: 'Viral video replica' }),
      task('v2', 'cloud.storyboard_to_video', 'success', { output_dir: 'C:/ws/mug', custom_base_name: '爆款视频复刻' }, {}),
      // Left out: finished with an output, failed, another folder, another name, another type.
      task('x1', 'cloud.video_product_replace_precise_analysis', 'success', { output_dir: 'C:/ws/mug' }, { primaryPath: '/r.mp4' }),
      task('x2', 'cloud.storyboard_to_video', 'failed', { output_dir: 'C:/ws/mug', custom_base_name: '爆款视频复刻' }),
      task('x3', 'cloud.video_product_replace_precise_analysis', 'running', { output_dir: 'C:/ws/mug/.tmp' }),
      task('x4', 'cloud.storyboard_to_video', 'running', { output_dir: 'C:/ws/mug', custom_base_name: 'My video' }),
      task('x5', 'cloud.product_scene_image', 'running', { output_dir: 'C:/ws/mug' }),
      task('x6', 'cloud.video_product_replace_precise_analysis', 'running', { output_dir: '  ' }),
    ]
    expect(restoredFlowTasks(tasks, 'C:\\ws\\mug', t)).toEqual([
      { childTaskId: 'p1', typeLabel: 't:productWorkspace.features.videoProductPreciseReplace' },
      { childTaskId: 'p2', typeLabel: 't:productWorkspace.features.videoProductPreciseReplace' },
      { childTaskId: 'v1', typeLabel: 't:productWorkspace.features.viralVideoReplica' },
      { childTaskId: 'v2', typeLabel: 't:productWorkspace.features.viralVideoReplica' },
    ])
  })

  it('finds nothing for a product without a folder', () => {
    const tasks = [task('p1', 'cloud.video_product_replace_precise_analysis', 'running', { output_dir: '/' })]
    expect(restoredFlowTasks(tasks, '  ', t)).toEqual([])
  })
})
