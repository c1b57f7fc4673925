// An in-memory task store behind the fake backend, speaking the task commands
// the pipeline follower uses.
import type { JsonObject, Task } from '../shared/ipc/types'
import { backend, fakeIpcClient, type FakeHandler } from './fakeIpc'

// The backend's text search: file path, product name or input JSON holding the
// trimmed text, ignoring case. Without it the page holds every task.
function matchesSearch(task: Task, text: string): boolean {
  const needle = text.trim().toLowerCase()
  const haystacks = [task.filePath ?? '', task.productName ?? '', JSON.stringify(task.input ?? null)]
  return haystacks.some((haystack) => haystack.toLowerCase().includes(needle))
}

export interface FakeTaskStoreOptions {
  // Answers every task to a search, with or without a creation range, as the
  // whole list would.
  wholeList?: boolean
}

const createdAtOf = (task: Task) => task.createdAt ?? 0

export function fakeTaskStore(initial: Task[], options: FakeTaskStoreOptions = {}) {
  const tasks: Task[] = initial.map((task) => structuredClone(task))
  const failures = new Map<string, unknown[]>()
  let createGate: Promise<void> | undefined
  let created = 0
  let answeredRows = 0

  // The backend's order: newest first.
  const listed = () => [...tasks].sort((a, b) => createdAtOf(b) - createdAtOf(a))
  const answer = <T extends Task | Task[]>(rows: T): T => {
    answeredRows += Array.isArray(rows) ? rows.length : 1
    return structuredClone(rows)
  }

  const answers: Record<string, FakeHandler> = {
    list_tasks_recent: ({ limit }) => answer(listed().slice(0, Number(limit))),
    list_tasks_page: ({ offset, limit, fileQuery, createdFromMs }) => {
      const text = typeof fileQuery === 'string' && !options.wholeList ? fileQuery : ''
      const from = typeof createdFromMs === 'number' && !options.wholeList ? createdFromMs : -Infinity
      const found = listed().filter((task) => createdAtOf(task) >= from && matchesSearch(task, text))
      const start = Number(offset)
      return { tasks: answer(found.slice(start, start + Number(limit))), total: found.length }
    },
    get_task: ({ taskId }) => {
      const task = tasks.find((item) => item.id === taskId)
      return task ? answer(task) : null
    },
    create_task: async ({ productType, input }) => {
      if (createGate) await createGate
      created += 1
      const task: Task = {
        id: `task-precise-${created}`,
        productType: productType as string,
        status: 'queued',
        input: structuredClone(input as JsonObject),
        createdAt: Math.max(0, ...tasks.map(createdAtOf)) + 1,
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
    // Task rows answered by the reads so far.
    answeredRows: () => answeredRows,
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
