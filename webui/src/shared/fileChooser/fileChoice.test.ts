import { describe, expect, it } from 'vitest'
import { answerOf, extensionsOf, isAbsolutePath, splitPath, toggleSelection } from './fileChoice'

describe('fileChoice', () => {
  it.each([
    [[], []],
    [[{ name: 'Images', extensions: ['PNG', 'jpg', 'png'] }], ['png', 'jpg']],
    [[{ name: 'Images', extensions: ['png'] }, { name: 'All', extensions: ['*'] }], []],
  ])('filters %j list the extensions %j', (filters, expected) => {
    expect(extensionsOf({ filters })).toEqual(expected)
  })

  it.each([
    ['/a/b/c.png', { folder: '/a/b', name: 'c.png' }],
    ['/c.png', { folder: '/', name: 'c.png' }],
    ['/a/b/', { folder: '/a', name: 'b' }],
    ['/', { folder: '/', name: '' }],
  ])('splits %s', (path, expected) => {
    expect(splitPath(path)).toEqual(expected)
  })

  it.each([
    ['/home/a', true],
    ['relative/dir', false],
    ['~/x', false],
    ['/tmp\0/x', false],
  ])('%j is absolute: %s', (path, expected) => {
    expect(isAbsolutePath(path)).toBe(expected)
  })

  it.each([
    [[], '/a', false, ['/a']],
    [['/a'], '/b', false, ['/b']],
    [['/a'], '/a', false, []],
    [['/a'], '/b', true, ['/a', '/b']],
    [['/a', '/b'], '/a', true, ['/b']],
  ])('selection %j clicked on %s (multiple %s) gives %j', (selected, path, multiple, expected) => {
    expect(toggleSelection(selected, path, multiple)).toEqual(expected)
  })

  it.each([
    [{}, '/f', ['/f/a.png'], '/f/a.png'],
    [{ multiple: true }, '/f', ['/f/a.png', '/f/b.png'], ['/f/a.png', '/f/b.png']],
    [{}, '/f', [], null],
    [{ directory: true }, '/f', ['/f/a.png'], '/f'],
    [{ directory: true, multiple: true }, '/f', [], ['/f']],
    [{ directory: true }, null, [], null],
  ])('options %j in %s with %j answer %j', (options, folder, selected, expected) => {
    expect(answerOf(options, folder, selected)).toEqual(expected)
  })
})
