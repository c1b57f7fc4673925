import { productName } from './brand'

// Build-time settings; fixed when the bundle is built.
export const appConfig = {
  appName: (import.meta.env.VITE_APP_NAME as string | undefined) ?? productName,
  apiBaseUrl: (import.meta.env.VITE_API_BASE_URL as string | undefined) ?? '',
  websiteBaseUrl: (import.meta.env.VITE_WEBSITE_BASE_URL as string | undefined) ?? '',
  translationsEnabled: true,
  // Whether the browser sign-in talks to the cloud ("real") or is simulated.
  authMode: 'real' as 'real' | 'mock',
}
