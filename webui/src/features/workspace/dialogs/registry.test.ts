import { describe, expect, it } from 'vitest'
import { featureProductTypes } from '../../../shared/features/vocabulary'
import { i18n } from '../../../shared/i18n/instance'
import { texts as amazonAPlus } from './amazonAPlus/amazonAPlus'
import { texts as detailImage } from './detailImage/detailImage'
import { texts as marketing } from './marketing/marketing'
import { texts as modelDisplay } from './modelDisplay/modelDisplay'
import { texts as preciseReplace } from './preciseReplace/preciseReplace'
import { texts as productScene } from './productScene/productScene'
import { texts as productSet } from './productSet/productSet'
import { texts as mainVideo } from './productVideo/mainVideo'
import { texts as spokenVideo } from './productVideo/spokenVideo'
import { dialogRegistry, pictureMenuEntries, toolbarEntries, videoMenuEntries, type MenuEntry } from './registry'
import { texts as sellingPoint } from './sellingPoint/sellingPoint'
import { texts as subjectReplace } from './subjectReplace/videoSubjectReplace'
import { texts as viralReplica } from './viralReplica/viralReplica'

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

  it('names only keys that have an English text', () => {
    const dialogTexts: Record<string, string>[] = [amazonAPlus, detailImage, marketing, modelDisplay, preciseReplace, productScene]
    dialogTexts.push(productSet, mainVideo, spokenVideo, sellingPoint, subjectReplace, viralReplica)
    const places = dialogRegistry.flatMap((entry) => [entry.toolbar, entry.pictureMenu, entry.videoMenu])
    const labels = places.flatMap((place) => (place ? [place.labelKey] : []))
    const keys = [...labels, ...dialogTexts.flatMap((named) => Object.values(named))]
    expect(keys.filter((key) => !i18n.exists(key, { lng: 'en' }))).toEqual([])
  })
})
