import { describe, expect, it } from 'vitest'
import { choiceLabel, clampVideoSeconds, mainVideoDesiredPath, numericValue } from './videoSettings'

describe('video settings', () => {
  it.each([
    [12, 'vidu-q2-pro-fast', 10],
    [12, 'other', 12],
    [3, 'other', 4],
    [40, 'other', 15],
    [6.5, 'other', 7],
  ])('%s seconds with %s become %s', (seconds, model, expected) => {
    expect(clampVideoSeconds(seconds, model)).toBe(expected)
  })

  it.each([
    [' 8 ', 8],
    ['', Number.NaN],
    ['x', Number.NaN],
    [null, Number.NaN],
    [3, 3],
  ])('reads %j as %s', (value, expected) => {
    expect(numericValue(value)).toBe(expected)
  })

  it.each([
    ['/p/', '/p/shoe.v2.png', '/p/shoe.v2_main.mp4'],
    ['C:\\p\\\\', 'C:\\p\\shoe.png', 'C:\\p\\shoe_main.mp4'],
    [' /p ', '/p/.hidden', '/p/.hidden_main.mp4'],
    ['/p', '', '/p/Product image_main.mp4'],
  ])('folder %j and picture %j aim at %j', (folder, picture, expected) => {
    expect(mainVideoDesiredPath(folder, picture, '_main', 'Product image')).toBe(expected)
  })

  it.each([
    ['f', 'Female'],
    ['other', 'other'],
    ['', '(unspecified)'],
  ])('the choice %j reads %j', (value, expected) => {
    expect(choiceLabel([{ label: ' Female ', value: 'f' }], value, '(unspecified)')).toBe(expected)
  })
})
