import { describe, expect, it } from 'vitest'
import { deletionFiles, isInsideFolder, pathInsideFolder } from './deleteFiles'

describe('a file inside the product folder', () => {
  it.each([
    ['/w/Products/mug/red.png', '/w/Products/mug', true],
    ['/w/Products/mug/crops/red.png', '/w/Products/mug/', true],
    ['/w/Products//mug/red.png', '/w/Products/mug', true],
    ['C:\\w\\Products\\mug\\red.png', 'C:\\w\\Products\\mug', true],
    ['/w/Products/mug', '/w/Products/mug', false],
    ['/w/Products/mug/', '/w/Products/mug', false],
    ['/w/Products/mug-old/red.png', '/w/Products/mug', false],
    ['/w/Products/mug/../other/red.png', '/w/Products/mug', false],
    ['/w/Products/mug/./red.png', '/w/Products/mug', false],
    ['/home/seller/Pictures/red.png', '/w/Products/mug', false],
    ['red.png', '', false],
    ['/red.png', '/', true],
  ])('%s in %s: %s', (path, folder, inside) => {
    expect(isInsideFolder(path, folder)).toBe(inside)
  })
})

describe('the path below the folder', () => {
  it.each([
    ['/w/Products/mug/red.png', 'red.png'],
    ['/w/Products/mug/crops//red.png', 'crops/red.png'],
    ['/w/Other/red.png', null],
  ])('of %s is %s', (path, below) => {
    expect(pathInsideFolder(path, '/w/Products/mug/')).toBe(below)
  })
})

describe('the files a deletion removes', () => {
  it('keeps files outside the folder and skips placeholders, web and data addresses', () => {
    const paths = [
      '/w/Products/mug/red.png',
      ' /w/Products/mug/red.png ',
      '/home/seller/Pictures/original.png',
      'generating://task-1',
      'https://cdn.example/a.png',
      'data:image/png;base64,AA',
      '',
    ]
    expect(deletionFiles(paths, '/w/Products/mug')).toEqual({
      deletable: ['/w/Products/mug/red.png'],
      kept: ['/home/seller/Pictures/original.png'],
    })
  })
})
