import { describe, expect, it } from 'vitest'
import { buildTextEditPrompt, recognisedText, textEditEdits, toQuad, type Quad } from './textEditPrompt'

const head =
  '【坐标系】以下为原图像素坐标：原点位于图像左上角，x 轴向右、y 轴向下。\n\n' +
  '【样式与画面保持不变】除下列序号所列的文字替换外，须完整保留原有文字的字体、字号、字重、颜色（含渐变与透明度）、描边、阴影、透视与旋转、字间距与行距、对齐方式，以及各文字块在原图中的位置与区域占位；除文字内容按清单修改外，图像其它任何地方（背景、商品主体、Logo、装饰及未列入清单的文字等）均须保持不变。\n\n' +
  '【文字替换清单】\n'
const noQuad = '（本条缺少 OCR 区域顶点坐标，请结合字形定位；除替换目标文字外，图像其它部分须完全不变。）'

const box = (x: number, y: number): Quad => [
  [x, y],
  [x + 100, y],
  [x + 100, y + 20],
  [x, y + 20],
]
const five = ['one', 'two', 'three', 'four', 'five']
const fiveQuads = five.map((_, row) => box(10, 10 + 30 * row))

describe('buildTextEditPrompt', () => {
  it.each<[string, string[], string[], (Quad | null)[], string | null]>([
    ['nothing changed', five, [...five], fiveQuads, null],
    ['no lines at all', [], [], [], null],
    [
      'only line 3 of 5 changed: one line numbered 1',
      five,
      ['one', 'two', 'THREE', 'four', 'five'],
      fiveQuads,
      `${head}1. 将图形中以坐标点(10,70)、(110,70)、(110,90)、(10,90)顺次连线所围成的四边形区域内的原文 "three" 改为 "THREE"。`,
    ],
    [
      'a line without its quadrilateral',
      ['a', 'b'],
      ['a', 'B'],
      [box(0, 0), null],
      `${head}1. 将原文 "b" 改为 "B"。${noQuad}`,
    ],
    [
      'coordinates rounded, texts as JSON literals, lines joined, numbered in order',
      ['x', 'say "hi"\\', 'z'],
      ['X', '新\n行', 'z'],
      [
        [
          [0.4, 0.5],
          [9.49, -0.4],
          [9.5, 19.6],
          [-1.5, 2],
        ],
        box(1, 1),
        null,
      ],
      `${head}1. 将图形中以坐标点(0,1)、(9,0)、(10,20)、(-1,2)顺次连线所围成的四边形区域内的原文 "x" 改为 "X"。\n` +
        `2. 将图形中以坐标点(1,1)、(101,1)、(101,21)、(1,21)顺次连线所围成的四边形区域内的原文 "say \\"hi\\"\\\\" 改为 "新\\n行"。`,
    ],
    ['a line only in the edited list counts', ['a'], ['a', 'added'], [], `${head}1. 将原文 "" 改为 "added"。${noQuad}`],
  ])('%s', (_name, recognised, edited, quads, expected) => {
    expect(buildTextEditPrompt(recognised, edited, quads)).toBe(expected)
  })
})

describe('textEditEdits', () => {
  it('lists each changed line with its index and quadrilateral or null', () => {
    expect(textEditEdits(five, ['one', 'two', 'THREE', 'four', 'five'], fiveQuads)).toEqual([
      { lineIndex: 2, from: 'three', to: 'THREE', quadPixels: fiveQuads[2] },
    ])
    expect(textEditEdits(['a', 'b', 'c'], ['A', 'b'], [null])).toEqual([
      { lineIndex: 0, from: 'a', to: 'A', quadPixels: null },
      { lineIndex: 2, from: 'c', to: '', quadPixels: null },
    ])
  })
})

describe('recognisedText', () => {
  it.each<[string, unknown, Quad | null]>([
    ['four finite points', box(0, 0), box(0, 0)],
    ['three points', box(0, 0).slice(0, 3), null],
    ['a point of three numbers', [[0, 0, 0], [1, 0], [1, 1], [0, 1]], null],
    ['a text coordinate', [['0', 0], [1, 0], [1, 1], [0, 1]], null],
    ['an infinite coordinate', [[Infinity, 0], [1, 0], [1, 1], [0, 1]], null],
    ['no quad', undefined, null],
  ])('%s', (_name, quad, expected) => {
    expect(toQuad(quad)).toEqual(expected)
    expect(recognisedText({ texts: ['line'], regions: [{ quad }] })).toEqual({ lines: ['line'], quads: [expected] })
  })

  it('gives each line the region of its index, none past the regions', () => {
    expect(recognisedText({ texts: ['a', 'b'], regions: [{ quad: box(0, 0) }] })).toEqual({ lines: ['a', 'b'], quads: [box(0, 0), null] })
    expect(recognisedText({})).toEqual({ lines: [], quads: [] })
  })
})
