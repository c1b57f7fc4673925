// The workspace's way back: to where it was opened from, else one step back,
// else the product library.
import { useCallback } from 'react'
import { useLocation, useNavigate } from 'react-router-dom'

interface ReturnToState {
  returnTo?: { pathname?: unknown; search?: unknown; hash?: unknown; state?: unknown }
}

const textOf = (value: unknown) => (typeof value === 'string' ? value : '')

export function useWorkspaceBack(): () => void {
  const navigate = useNavigate()
  const location = useLocation()
  return useCallback(() => {
    const returnTo = (location.state as ReturnToState | null)?.returnTo
    const pathname = textOf(returnTo?.pathname)
    if (pathname) {
      navigate(`${pathname}${textOf(returnTo?.search)}${textOf(returnTo?.hash)}`, { state: returnTo?.state })
    } else if (window.history.length > 1) {
      navigate(-1)
    } else {
      navigate('/', { state: { activeView: 'product_library' } })
    }
  }, [location.state, navigate])
}

