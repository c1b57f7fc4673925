import { describe, expect, it } from 'vitest'
import type { Point } from './geometry'
import type { SceneView } from './sceneDocument'
import { sceneToView, wheelPan, wheelZoom } from './view'
import { applyTransform, cssTransform, currentTransform, identityTransform, moveView, restingMotion, settleMotion } from './viewMotion'

type Wheel = { zoom: number; at: Point } | { pan: Point }

const zoomOut = (steps: number, at: Point): Wheel[] => Array.from({ length: steps }, () => ({ zoom: 100, at }))
const zoomIn = (steps: number, at: Point): Wheel[] => Array.from({ length: steps }, () => ({ zoom: -100, at }))
const pan = (steps: number, x: number, y: number): Wheel[] => Array.from({ length: steps }, () => ({ pan: { x, y } }))

const wheel = (view: SceneView, event: Wheel) =>
  'zoom' in event ? wheelZoom(view, event.zoom, event.at) : wheelPan(view, event.pan.x, event.pan.y)

const scenePoints: Point[] = [
  { x: 0, y: 0 },
  { x: 120, y: 120 },
  { x: 1848, y: 1560 },
  { x: -300, y: 75.5 },
]

describe('a view moved by the wheel over the drawn picture', () => {
  it.each<[string, SceneView, Wheel[]]>([
    ['one zoom step', { zoom: 1, x: 0, y: 0 }, zoomOut(1, { x: 640, y: 360 })],
    ['fifteen zoom steps out', { zoom: 1, x: 0, y: 0 }, zoomOut(15, { x: 640, y: 360 })],
    ['out and back in about another point', { zoom: 0.7, x: 40, y: -25 }, [...zoomOut(15, { x: 640, y: 360 }), ...zoomIn(15, { x: 100, y: 50 })]],
    ['a pan down and back', { zoom: 1.3, x: -10, y: 5 }, [...pan(8, 0, 60), ...pan(8, 0, -60)]],
    ['zoom and pan mixed', { zoom: 2, x: 300, y: 200 }, [...zoomIn(3, { x: 10, y: 700 }), ...pan(4, 25, -40), ...zoomOut(6, { x: 900, y: 20 })]],
  ])('%s: every scene point shows where the live view puts it, and settling keeps that view', (_, start, events) => {
    let motion = restingMotion(start)
    let direct = start
    for (const event of events) {
      direct = wheel(direct, event)
      motion = moveView(motion, wheel(motion.live, event))
    }
    expect(motion.drawn).toEqual(start)
    expect(motion.live).toEqual(direct)
    const transform = currentTransform(motion)
    for (const point of scenePoints) {
      const shown = applyTransform(transform, sceneToView(start, point))
      const wanted = sceneToView(direct, point)
      expect(shown.x).toBeCloseTo(wanted.x, 9)
      expect(shown.y).toBeCloseTo(wanted.y, 9)
    }
    const settled = settleMotion(motion)
    expect(settled).toEqual({ drawn: null, live: direct })
    expect(currentTransform(settled)).toEqual(identityTransform)
    expect(cssTransform(currentTransform(settled))).toBe('')
  })

  it('a new motion after settling starts from the settled view', () => {
    const first = settleMotion(moveView(restingMotion({ zoom: 1, x: 0, y: 0 }), { zoom: 1, x: 0, y: -60 }))
    const second = moveView(first, { zoom: 1, x: 0, y: -120 })
    expect(second.drawn).toEqual({ zoom: 1, x: 0, y: -60 })
    expect(currentTransform(second)).toEqual({ scale: 1, x: 0, y: -60 })
    expect(cssTransform(currentTransform(second))).toBe('translate(0px, -60px) scale(1)')
  })
})
