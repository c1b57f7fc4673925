// The command-call layer: one client over the shell call, assembled from one
// module per command family.
import { commandCall, type IpcDeps } from './commandCall'
import { analysisCommands } from './commands/analysis'
import { appReleaseCommands } from './commands/appRelease'
import { assetLibraryCommands } from './commands/assetLibrary'
import { inspirationCommands } from './commands/inspiration'
import { modelLibraryCommands } from './commands/modelLibrary'
import { pathsCommands } from './commands/paths'
import { preparationCommands } from './commands/preparation'
import { productLibraryCommands } from './commands/productLibrary'
import { productsCommands } from './commands/products'
import { productWorkspaceSnapshotCommands } from './commands/productWorkspaceSnapshot'
import { runtimeCommands } from './commands/runtime'
import { runtimeSetupCommands } from './commands/runtimeSetup'
import { sceneLibraryCommands } from './commands/sceneLibrary'
import { settingsCommands } from './commands/settings'
import { shellCalls } from './commands/shell'
import { tasksCommands } from './commands/tasks'
import { workflowAutomationCommands } from './commands/workflowAutomation'
import { workspacePpocrCommands } from './commands/workspacePpocr'

export type { Invoke, IpcDeps } from './commandCall'
export { shanghaiDateFolder } from './commands/assetLibrary'
export type { OcrUser } from './commands/workspacePpocr'

export function createIpcClient(deps: IpcDeps) {
  const calls = commandCall(deps)
  return {
    ...shellCalls(calls),
    ...settingsCommands(calls),
    ...appReleaseCommands(calls),
    ...pathsCommands(calls),
    ...inspirationCommands(calls),
    ...runtimeCommands(calls),
    ...runtimeSetupCommands(calls),
    ...productsCommands(calls),
    ...preparationCommands(calls),
    ...tasksCommands(calls),
    ...workflowAutomationCommands(calls),
    ...productLibraryCommands(calls),
    ...productWorkspaceSnapshotCommands(calls),
    ...assetLibraryCommands(calls),
    ...modelLibraryCommands(calls),
    ...sceneLibraryCommands(calls),
    ...analysisCommands(calls),
    ...workspacePpocrCommands(calls),
  }
}

export type IpcClient = ReturnType<typeof createIpcClient>
