// Text recognition: locally through the runtime, else through the cloud.
import type { CommandCall } from '../commandCall'
import type { RunWorkspacePpocrResponse } from '../types'

export interface OcrUser {
  accessToken?: string | null
}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message
  return String(error)
}

export function workspacePpocrCommands({ deps, withPayload }: CommandCall) {
  const runWorkspacePpocr = (imagePath: string) =>
    withPayload<RunWorkspacePpocrResponse>('run_workspace_ppocr', { imagePath })
  const runWorkspacePpocrCloud = (imagePath: string, accessToken: string) =>
    withPayload<RunWorkspacePpocrResponse>('run_workspace_ppocr_cloud', { imagePath, accessToken })
  return {
    runWorkspacePpocr,
    runWorkspacePpocrCloud,
    async runWorkspaceOcrWithFallback(imagePath: string, user: OcrUser | null | undefined) {
      let localError: unknown
      try {
        return await runWorkspacePpocr(imagePath)
      } catch (error) {
        localError = error
      }
      const token = (user?.accessToken ?? '').trim()
      if (!token) throw localError
      try {
        return await runWorkspacePpocrCloud(imagePath, token)
      } catch (cloudError) {
        const localText = errorText(localError)
        throw new Error(
          deps.translate('system.pathsApi.ocrBothFailed', {
            localError: deps.localizeWorkspaceError(localText.trim()) ?? localText,
            cloudError: errorText(cloudError),
          }),
        )
      }
    },
  }
}
