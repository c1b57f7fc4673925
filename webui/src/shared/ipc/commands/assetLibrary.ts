// Library assets and their tags.
import type { CommandCall, Token } from '../commandCall'
import type { JsonObject } from '../types'

// The dated folder of a new asset: the day in Shanghai, as YYYYMMDD.
export function shanghaiDateFolder(date: Date = new Date()): string {
  const parts = new Intl.DateTimeFormat('en-CA', {
    timeZone: 'Asia/Shanghai',
    year: 'numeric',
    month: '2-digit',
    day: '2-digit',
  }).formatToParts(date)
  const part = (type: string) => parts.find((p) => p.type === type)?.value ?? ''
  return `${part('year')}${part('month')}${part('day')}`
}

export function assetLibraryCommands({ deps, call, withPayload, done }: CommandCall) {
  return {
    createAssetLibraryItem: (a: { accessToken: Token; name: string; sourcePath: string; promptLanguage: string }) =>
      withPayload<JsonObject>('create_asset_library_item', {
        accessToken: a.accessToken,
        name: a.name,
        sourcePath: a.sourcePath,
        dateFolder: shanghaiDateFolder(deps.now()),
        promptLanguage: a.promptLanguage,
      }),
    listAssetLibraryItems: () => call<JsonObject[]>('list_asset_library_items'),
    deleteAssetLibraryItem: (id: string, removeFile = false) =>
      done(withPayload('delete_asset_library_item', { id, removeFile: removeFile === true })),
    listAssetLibraryTags: () => call<JsonObject[]>('list_asset_library_tags'),
    createAssetLibraryTag: (name: string) => withPayload<JsonObject>('create_asset_library_tag', { name }),
    deleteAssetLibraryTag: (id: string) => done(withPayload('delete_asset_library_tag', { id })),
    listAssetLibraryTagAssignments: () =>
      call<{ assetId: string; tagId: string }[]>('list_asset_library_tag_assignments'),
    setAssetLibraryTags: (assetId: string, tagIds: string[]) =>
      done(withPayload('set_asset_library_tags', { assetId, tagIds })),
  }
}
