import { ipc } from '../../../shared/ipc'
import { languageDisplayName, t } from '../../../shared/i18n/instance'
import { workflowAutomationUpdatedEvent } from '../model'
import type { EngineDeps } from './deps'

export function defaultEngineDeps(): EngineDeps {
  return {
    ipc,
    translate: (key) => t(key),
    promptLanguage: () => languageDisplayName(),
    now: () => Date.now(),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    notifyUpdated: () => window.dispatchEvent(new Event(workflowAutomationUpdatedEvent)),
  }
}
