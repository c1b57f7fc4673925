// What the served workspace box says about a typed path, before the backend
// creates the folder.

export type TypedPathHint = { kind: 'empty' } | { kind: 'relative' } | { kind: 'absolute'; path: string }

// Collapses repeated slashes and resolves "." and ".." without the disk.
export function normalizeAbsolutePath(path: string): string {
  const parts: string[] = []
  for (const part of path.split('/')) {
    if (part === '' || part === '.') continue
    if (part === '..') parts.pop()
    else parts.push(part)
  }
  return `/${parts.join('/')}`
}

export function typedWorkspaceHint(typed: string): TypedPathHint {
  const text = typed.trim()
  if (text === '') return { kind: 'empty' }
  if (!text.startsWith('/')) return { kind: 'relative' }
  return { kind: 'absolute', path: normalizeAbsolutePath(text) }
}

// A folder named after the application in the user's home.
export function workspaceExample(home: string | null, appName: string): string {
  const base = home && home.startsWith('/') ? normalizeAbsolutePath(home) : '/home/you'
  return `${base === '/' ? '' : base}/${appName}`
}
