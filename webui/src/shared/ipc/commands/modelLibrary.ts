import type { CommandCall, Token } from '../commandCall'
import type { JsonObject, Task } from '../types'

export function modelLibraryCommands({ call, withPayload, done }: CommandCall) {
  return {
    listModelLibraryItems: () => call<JsonObject[]>('list_model_library_items'),
    createModelLibraryItem: (formInput: JsonObject, accessToken: Token) =>
      withPayload<{ model: JsonObject; task: Task }>('create_model_library_item', { formInput, accessToken }),
    regenerateModelLibraryItem: (id: string, formInput: JsonObject, accessToken: Token) =>
      withPayload<{ model: JsonObject; task: Task }>('regenerate_model_library_item', { id, formInput, accessToken }),
    deleteModelLibraryItem: (id: string) => done(withPayload('delete_model_library_item', { id })),
  }
}
