// Answers of a quiet start for the fake backend's defaults: an empty
// catalogue, no tasks, a ready local engine and ready products.
import type { FakeHandler } from './fakeIpc'

export const emptyCatalog = { products: [], productPackages: [], categories: [], productCategoryRefs: [], pointsRules: [] }
export const noTasks = { total: 0, pending: 0, queued: 0, running: 0, success: 0, failed: 0, canceled: 0, partialSuccess: 0 }

export const quietHome: Record<string, FakeHandler> = {
  'shell/app_version': () => '1.0.0',
  list_products: () => emptyCatalog,
  sync_products_from_cloud: () => emptyCatalog,
  task_summary_counts: () => noTasks,
  list_tasks_recent: () => [],
  get_runtime_status: () => ({ state: 'ready' }),
  sync_cloud_tasks: () => null,
  count_workflow_automation_queued_running_tasks: () => 0,
  get_product_preparation_status: ({ productType }) => ({ status: 'ready', productType }),
  get_product_preparation_progress: () => null,
  list_product_preparation_history: () => [],
}
