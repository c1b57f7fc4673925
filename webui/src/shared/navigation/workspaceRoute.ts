// The product workspace's route and the way back from it to the home view
// it was opened from.

// The one address of the home frame; any other address it shows is unknown.
export const homePath = '/'
export const workspaceRoutePath = '/products/:productId/workspace'
export const productWorkspacePath = (productId: string) => `/products/${encodeURIComponent(productId)}/workspace`

export interface ReturnLocation {
  pathname: string
  search: string
  hash: string
}

export interface WorkspaceReturnTo extends ReturnLocation {
  state: { activeView: string; activeToolCategoryId?: string }
}

// Where the product workspace sends the user back to: the same view, and the
// same tool category when it was opened from the tools view.
export function workspaceReturnTo(
  location: ReturnLocation,
  activeView: string,
  activeToolCategoryId: string | null,
): WorkspaceReturnTo {
  const state: WorkspaceReturnTo['state'] = { activeView }
  if (activeView === 'tools' && activeToolCategoryId) state.activeToolCategoryId = activeToolCategoryId
  return { pathname: location.pathname, search: location.search, hash: location.hash, state }
}

export interface ViewLocationState {
  activeView?: unknown
  activeToolCategoryId?: unknown
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '')

export function viewFromLocation(state: ViewLocationState | null | undefined): { view: string; categoryId: string | null } {
  const view = typeof state?.activeView === 'string' && state.activeView ? state.activeView : 'start'
  const categoryId = trimmed(state?.activeToolCategoryId) || null
  return { view, categoryId }
}
