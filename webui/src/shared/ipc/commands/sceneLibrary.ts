import type { CommandCall, Token } from '../commandCall'
import type { JsonObject, Task } from '../types'

export function sceneLibraryCommands({ call, withPayload, done }: CommandCall) {
  return {
    listSceneLibraryItems: () => call<JsonObject[]>('list_scene_library_items'),
    createSceneLibraryItem: (formInput: JsonObject, accessToken: Token) =>
      withPayload<{ scene: JsonObject; task: Task }>('create_scene_library_item', { formInput, accessToken }),
    regenerateSceneLibraryItem: (id: string, formInput: JsonObject, accessToken: Token) =>
      withPayload<{ scene: JsonObject; task: Task }>('regenerate_scene_library_item', { id, formInput, accessToken }),
    deleteSceneLibraryItem: (id: string) => done(withPayload('delete_scene_library_item', { id })),
    importSceneLibraryItem: (sceneName: string, sourceImagePath: string) =>
      withPayload<JsonObject>('import_scene_library_item', { sceneName, sourceImagePath }),
  }
}
