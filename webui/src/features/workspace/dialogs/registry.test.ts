import { describe, expect, it } from 'vitest'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import { dialogRegistry, pictureMenuEntries, toolbarEntries, videoMenuEntries, type MenuEntry } from './registry'

const ids = (entries: MenuEntry[]) => entries.map((entry) => entry.id)

describe('dialog registry', () => {
  it.each([
    ['the toolbar images menu', () => toolbarEntries('images'), ['productSet', 'sellingPoint', 'detailImage', 'amazonAPlus', 'modelDisplay', 'productScene']],
    ['the toolbar videos menu', () => toolbarEntries('videos'), ['mainVideo', 'spokenVideo', 'viralReplica', 'subjectReplace', 'preciseReplace']],
    ['the toolbar marketing menu', () => toolbarEntries('marketing'), ['marketingContent', 'marketingAd']],
    ['a canvas picture’s images', () => pictureMenuEntries('images'), ['productSet', 'sellingPoint', 'detailImage', 'amazonAPlus', 'modelDisplay', 'productScene']],
    ['a canvas picture’s videos', () => pictureMenuEntries('videos'), ['mainVideo', 'spokenVideo', 'viralReplica', 'subjectReplace', 'preciseReplace']],
    ['a canvas video’s menu', () => videoMenuEntries(), ['viralReplica', 'subjectReplace', 'preciseReplace']],
  ])('%s lists its dialogs in registry order', (_, entries, expected) => {
    expect(ids(entries())).toEqual(expected)
  })

  it('offers on a canvas video only the dialogs that open for a video', () => {
    const videoOwners = dialogRegistry.filter((entry) => entry.owner === 'video').map((entry) => entry.id)
    expect(ids(videoMenuEntries())).toEqual(videoOwners)
  })

  it('declares each dialog once, with known product types', () => {
    const known = new Set<string>(Object.values(featureProductTypes))
    expect(new Set(dialogRegistry.map((entry) => entry.id)).size).toBe(dialogRegistry.length)
    for (const entry of dialogRegistry) {
      expect(entry.productTypes.length, entry.id).toBeGreaterThan(0)
      expect(entry.productTypes.every((type) => known.has(type)), entry.id).toBe(true)
    }
  })
})
