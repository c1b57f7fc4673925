// What a workspace feature reports after creating tasks: the page turns each
// child into a canvas placeholder and watches it.

export interface CanvasFrame {
  x: number
  y: number
  width: number
  height: number
}

export interface TasksCreated {
  rootTaskId: string
  children: { taskId: string; typeLabel: string }[]
  placeholderFrame?: CanvasFrame | null
}
