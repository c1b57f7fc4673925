import type { CommandCall } from '../commandCall'
import type { AppReleaseCheck } from '../types'

export function appReleaseCommands({ call }: CommandCall) {
  return {
    checkAppRelease: () => call<AppReleaseCheck>('check_app_release'),
  }
}
