// The text a rejection carries: an Error's message or the backend's own text.
export const errorText = (error: unknown): string => {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : ''
  return text.trim()
}
