import type { CommandCall, Token } from '../commandCall'
import type { CreateTaskGroupResult, JsonObject, Task, TaskFileEntry, TaskPageResult } from '../types'

export function tasksCommands({ call, withPayload, done }: CommandCall) {
  return {
    createTask: (productType: string, input: JsonObject, accessToken: Token = null) =>
      withPayload<Task>('create_task', { productType, input, accessToken }),
    createTaskGroup: (productType: string, inputs: JsonObject[], accessToken: Token = null) =>
      withPayload<CreateTaskGroupResult>('create_task_group', { productType, inputs, accessToken }),
    cancelTask: (taskId: string) => withPayload<Task>('cancel_task', { taskId }),
    retryTask: (taskId: string) => withPayload<Task>('retry_task', { taskId }),
    getTask: (taskId: string) => withPayload<Task | null>('get_task', { taskId }),
    listTasks: () => call<Task[]>('list_tasks'),
    listTasksRecent: (limit: number) => withPayload<Task[]>('list_tasks_recent', { limit }),
    listTasksPage: (a: {
      offset: number
      limit: number
      statusFilter?: string
      createdFromMs?: number
      createdToMs?: number
      fileQuery?: string
    }) =>
      withPayload<TaskPageResult>('list_tasks_page', {
        offset: a.offset,
        limit: a.limit,
        statusFilter: a.statusFilter,
        createdFromMs: a.createdFromMs,
        createdToMs: a.createdToMs,
        fileQuery: a.fileQuery,
      }),
    listTaskChildren: (parentId: string) => withPayload<Task[]>('list_task_children', { parentId }),
    taskSummaryCounts: () => call<JsonObject>('task_summary_counts'),
    syncCloudTasks: () => done(call('sync_cloud_tasks')),
    syncCloudTasksForPage: (localTaskIds: string[]) => done(withPayload('sync_cloud_tasks_for_page', { localTaskIds })),
    validateTaskFiles: (paths: string[], fileExt?: string[], maxFileSize?: number) =>
      withPayload<TaskFileEntry[]>('validate_task_files', { paths, fileExt, maxFileSize }),
    scanTaskFilesInDirectory: (directoryPath: string, fileExt?: string[], maxFileSize?: number) =>
      withPayload<TaskFileEntry[]>('scan_task_files_in_directory', { directoryPath, fileExt, maxFileSize }),
  }
}
