export function platformClass(userAgent: string): string | null {
  if (/windows/i.test(userAgent)) return 'platform-windows'
  if (/mac/i.test(userAgent)) return 'platform-mac'
  return null
}

export function markPlatform(userAgent: string = navigator.userAgent): void {
  const name = platformClass(userAgent)
  if (name) document.documentElement.classList.add(name)
}

export type HostPlatform = 'windows' | 'mac' | 'linux'

export function hostPlatform(userAgent: string = navigator.userAgent): HostPlatform {
  const name = platformClass(userAgent)
  if (name === 'platform-windows') return 'windows'
  if (name === 'platform-mac') return 'mac'
  return 'linux'
}
