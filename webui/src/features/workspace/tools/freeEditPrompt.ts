// The free-edit prompt: the editor's text with each reference chip replaced by
// its picture number ("图2", "图3", …; the edited image itself is picture 1).

export const chipPathAttribute = 'data-free-edit-image-path'

// Chips the editor made itself. Markup that merely looks like a chip (pasted,
// dropped or injected) is not in this set and reads as plain text.
const ownChips = new WeakSet<Element>()

export function registerChip(element: Element): void {
  ownChips.add(element)
}

export function isOwnChip(node: Node): node is Element {
  return node.nodeType === 1 && ownChips.has(node as Element)
}

// The label of a chip: the file name, cut to 10 characters.
export function chipLabel(path: string): string {
  const name = path.split(/[/\\]/).pop()?.trim() ?? ''
  if (!name) return '图片'
  const characters = [...name]
  return characters.length > 10 ? `${characters.slice(0, 10).join('')}…` : name
}

// The chips of `editor` in document order.
export function chipsOf(editor: Node): Element[] {
  const found: Element[] = []
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (isOwnChip(child)) found.push(child)
      else walk(child)
    }
  }
  walk(editor)
  return found
}

export interface FreeEditPrompt {
  prompt: string
  referenceImagePaths: string[]
}

export function parseFreeEditPrompt(editor: Node, isChip: (node: Node) => boolean = isOwnChip): FreeEditPrompt {
  const referenceImagePaths: string[] = []
  let text = ''
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === 3) {
        text += child.nodeValue ?? ''
        continue
      }
      if (child.nodeType !== 1) continue
      if (isChip(child)) {
        const path = ((child as Element).getAttribute(chipPathAttribute) ?? '').trim()
        if (path) {
          referenceImagePaths.push(path)
          text += `图${referenceImagePaths.length + 1}`
        }
        continue
      }
      walk(child)
    }
  }
  walk(editor)
  // U+200B is not white space, so the space after a chip stays.
  return { prompt: text.trim(), referenceImagePaths }
}
