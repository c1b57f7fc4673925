import { appConfig } from '../../config'
import { t } from '../../shared/i18n/instance'
import { requestLocale } from '../../shared/i18n/locales'
import { ipc } from '../../shared/ipc'
import { createCloudAuthClient } from './cloudAuthClient'
import { getDeviceId } from './session'

export const cloudAuth = createCloudAuthClient({
  apiBaseUrl: appConfig.apiBaseUrl,
  // A bundle built without a cloud address uses the one the backend was given.
  resolveApiBaseUrl: () => ipc.getCloudApiBaseUrl(),
  fetch: (input, init) => fetch(input, init),
  requestLocale: () => requestLocale(),
  translate: (key, params) => t(key, params),
  deviceId: () => getDeviceId(),
  appVersion: () => ipc.getAppVersion(),
})
