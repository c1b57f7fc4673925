// Stores the documents the canvas emits one at a time and in order. Every
// document is whole, so while a save runs only the newest waiting one matters;
// a failed save is left for the next one to repair.

export interface SaveChain {
  push(text: string): void
  idle(): Promise<void>
}

export function createSaveChain(save: (text: string) => Promise<unknown>): SaveChain {
  let waiting: { text: string } | null = null
  let running: Promise<void> | null = null

  // Never throws at once, so the drain below always yields before it ends.
  async function saveQuietly(text: string): Promise<void> {
    try {
      await save(text)
    } catch {
      // The next document carries everything this one did.
    }
  }

  async function drain(): Promise<void> {
    while (waiting) {
      const { text } = waiting
      waiting = null
      await saveQuietly(text)
    }
    running = null
  }

  return {
    push(text) {
      waiting = { text }
      running ??= drain()
    },
    idle: () => running ?? Promise.resolve(),
  }
}
