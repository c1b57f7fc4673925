// The frames over the placeholders of running and failed tasks; a failed one
// links to the website's help and tells its task's stored reason.
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { ipc, websitePageAddress } from '../../shared/ipc'
import { useFailureReasons } from './placeholderFailures'
import type { GeneratingFrame } from './scenePublish'

const placeholderViewSize = 250
const helpPage = '/help#fail'

const readTaskError = async (taskId: string) => (await ipc.getTask(taskId))?.error

async function openHelp(failed: string) {
  try {
    const url = await websitePageAddress(helpPage)
    if (!/^https?:\/\//i.test(url)) throw new Error('not a web address')
    await ipc.openExternalUrl(url)
  } catch {
    toast.error(failed)
  }
}

export function CanvasPlaceholders({ frames }: { frames: readonly GeneratingFrame[] }) {
  const { t } = useTranslation()
  const failedIds = frames.filter((item) => item.status === 'failed').map((item) => item.childTaskId)
  const reasons = useFailureReasons(failedIds, t('task.records.failureReason'), readTaskError)
  return frames.map((item) => {
    const cx = item.frame.x + item.frame.width / 2
    const cy = item.frame.y + item.frame.height / 2
    const failed = item.status === 'failed'
    return (
      <div
        key={item.childTaskId}
        className={`workspace-generating-frame${failed ? ' is-failed' : ''}`}
        data-task-id={item.childTaskId}
        data-status={item.status}
        style={{
          left: cx - placeholderViewSize / 2,
          top: cy - placeholderViewSize / 2,
          width: placeholderViewSize,
          height: placeholderViewSize,
        }}
      >
        {failed && (
          <button
            type="button"
            className="workspace-failure-link"
            title={reasons[item.childTaskId]}
            onClick={() => void openHelp(t('productWorkspace.canvas.cannotOpenHelp'))}
          >
            {t('productWorkspace.canvas.viewFailureReason')}
          </button>
        )}
      </div>
    )
  })
}
