// Test support: an in-memory task store behind a fake `invoke`, speaking the
// four task commands the follower uses.
import { createIpcClient, type Invoke } from '../../shared/ipc/client'
import type { JsonObject, Task } from '../../shared/ipc/types'

export interface FakeCall {
  command: string
  payload: JsonObject
}

export function fakeTaskBackend(initial: Task[]) {
  const tasks: Task[] = initial.map((task) => structuredClone(task))
  const calls: FakeCall[] = []
  const failures = new Map<string, unknown[]>()
  let createGate: Promise<void> | undefined
  let created = 0

  const invoke: Invoke = async (command, args) => {
    const payload = ((args?.payload ?? {}) as JsonObject) ?? {}
    calls.push({ command, payload })
    const failure = failures.get(command)?.shift()
    if (failure !== undefined) throw failure
    switch (command) {
      case 'sync_cloud_tasks':
        return null
      case 'list_tasks':
        return structuredClone(tasks)
      case 'get_task': {
        const task = tasks.find((item) => item.id === payload.taskId)
        return task ? structuredClone(task) : null
      }
      case 'create_task': {
        if (createGate) await createGate
        created += 1
        const task: Task = {
          id: `task-precise-${created}`,
          productType: payload.productType as string,
          status: 'queued',
          input: structuredClone(payload.input as JsonObject),
        }
        tasks.push(task)
        return structuredClone(task)
      }
      default:
        throw new Error(`unexpected command ${command}`)
    }
  }

  return {
    invoke,
    tasks,
    calls,
    client: clientFor(invoke),
    callsOf: (command: string) => calls.filter((call) => call.command === command),
    failNext(command: string, error: unknown) {
      failures.set(command, [...(failures.get(command) ?? []), error])
    },
    update(id: string, patch: Partial<Task>) {
      const task = tasks.find((item) => item.id === id)
      if (!task) throw new Error(`no task ${id}`)
      Object.assign(task, patch)
    },
    // create_task answers only once the returned release is called.
    holdCreation(): () => void {
      let release!: () => void
      createGate = new Promise((resolve) => {
        release = () => {
          createGate = undefined
          resolve()
        }
      })
      return release
    },
  }
}

export function clientFor(invoke: Invoke) {
  const unused = () => {
    throw new Error('not used by these tests')
  }
  return createIpcClient({
    invoke,
    openDialog: unused,
    appVersion: unused,
    currentLocale: () => 'en',
    insideShell: () => false,
    openWindow: unused,
    translate: (key) => key,
    localizeWorkspaceError: () => undefined,
    websiteBaseUrl: 'https://example.test',
    now: () => new Date(0),
  })
}
