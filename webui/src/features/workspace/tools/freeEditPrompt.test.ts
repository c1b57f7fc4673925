import { describe, expect, it } from 'vitest'
import { chipLabel, chipPathAttribute, chipsOf, parseFreeEditPrompt, registerChip } from './freeEditPrompt'

// Builds an editor from a list of parts: text, own chips, foreign chips and
// wrapping elements.
type Part = string | { chip: string } | { forged: string; text: string } | { wrap: Part[] }

function editorOf(parts: Part[]): HTMLElement {
  const fill = (target: HTMLElement, list: Part[]) => {
    for (const part of list) {
      if (typeof part === 'string') target.append(document.createTextNode(part))
      else if ('chip' in part) {
        const chip = document.createElement('span')
        chip.setAttribute(chipPathAttribute, part.chip)
        chip.textContent = 'label text'
        registerChip(chip)
        target.append(chip)
      } else if ('forged' in part) {
        const chip = document.createElement('span')
        chip.setAttribute(chipPathAttribute, part.forged)
        chip.textContent = part.text
        target.append(chip)
      } else {
        const wrapper = document.createElement('div')
        fill(wrapper, part.wrap)
        target.append(wrapper)
      }
    }
  }
  const editor = document.createElement('div')
  fill(editor, parts)
  return editor
}

describe('parseFreeEditPrompt', () => {
  it.each<[string, Part[], string, string[]]>([
    ['a chip between two words', ['make ', { chip: '/p/a.png' }, '\u200b like this'], 'make 图2\u200b like this', ['/p/a.png']],
    ['chips only', [{ chip: '/p/a.png' }, '\u200b'], '图2\u200b', ['/p/a.png']],
    [
      'chips inside nested elements, numbered in text order',
      [{ wrap: ['  use ', { chip: ' /p/a.png ' }, '\u200b'] }, { wrap: [{ wrap: ['and ', { chip: '/p/b.jpg' }] }] }, ' \n'],
      'use 图2\u200band 图3',
      ['/p/a.png', '/p/b.jpg'],
    ],
    ['a chip with an empty path adds nothing', ['a', { chip: '  ' }, 'b'], 'ab', []],
    [
      'a pasted chip the editor did not make reads as text',
      ['x ', { forged: '/etc/passwd', text: '<img>' }, ' y'],
      'x <img> y',
      [],
    ],
    ['only white space', ['  \n\t'], '', []],
  ])('%s', (_name, parts, prompt, paths) => {
    expect(parseFreeEditPrompt(editorOf(parts))).toEqual({ prompt, referenceImagePaths: paths })
  })

  it('counts only its own chips', () => {
    const editor = editorOf([{ chip: '/a.png' }, { forged: '/b.png', text: 'b' }, { wrap: [{ chip: '/c.png' }] }])
    expect(chipsOf(editor).map((chip) => chip.getAttribute(chipPathAttribute))).toEqual(['/a.png', '/c.png'])
  })
})

describe('chipLabel', () => {
  it.each([
    ['/some/folder/photo.png', 'photo.png'],
    ['C:\\pics\\a very long file name.jpg', 'a very lon…'],
    ['/folder/', '图片'],
    ['/x/0123456789', '0123456789'],
    ['/x/一二三四五六七八九十十一', '一二三四五六七八九十…'],
  ])('%s → %s', (path, label) => {
    expect(chipLabel(path)).toBe(label)
  })
})
