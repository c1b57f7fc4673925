// An in-memory task store behind the fake backend, speaking the four task
// commands the pipeline follower uses.
import type { JsonObject, Task } from '../shared/ipc/types'
import { backend, fakeIpcClient, type FakeHandler } from './fakeIpc'

export function fakeTaskStore(initial: Task[]) {
  const tasks: Task[] = initial.map((task) => structuredClone(task))
  const failures = new Map<string, unknown[]>()
  let createGate: Promise<void> | undefined
  let created = 0

  const answers: Record<string, FakeHandler> = {
    sync_cloud_tasks: () => null,
    list_tasks: () => structuredClone(tasks),
    get_task: ({ taskId }) => {
      const task = tasks.find((item) => item.id === taskId)
      return task ? structuredClone(task) : null
    },
    create_task: async ({ productType, input }) => {
      if (createGate) await createGate
      created += 1
      const task: Task = {
        id: `task-precise-${created}`,
        productType: productType as string,
        status: 'queued',
        input: structuredClone(input as JsonObject),
      }
      tasks.push(task)
      return structuredClone(task)
    },
  }
  backend.reset()
  for (const [command, answer] of Object.entries(answers)) {
    backend.handlers[command] = (payload, args) => {
      const failure = failures.get(command)?.shift()
      if (failure !== undefined) throw failure
      return answer(payload, args)
    }
  }

  return {
    tasks,
    client: fakeIpcClient(),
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
