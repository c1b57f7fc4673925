/*
 * Turns requests to create, retry and cancel tasks into steps across the product catalogue, the
 * token store, the task repository and the scheduler. Creation prepares and checks its inputs
 * before the first write, then stores tokens, rows and queue entries in that order, and undoes or
 * marks earlier steps when a later one fails. Retry resets a row and gives it a new ledger cycle
 * before queueing it again. Cancel changes stored statuses and leaves ids in the queue. Group
 * roots are handled through their children, whose changes are rolled up into the root.
 */
#include "core/tasks/task_actions.h"

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/uuid.h"
#include "infra/app_log.h"
#include "infra/json/strict_json.h"

namespace velmora::core {

namespace app_log = infra::app_log;

namespace {

constexpr std::string_view kTargetTasks = "velmora_ai_lib::app_state::tasks";
constexpr std::string_view kTaskNotFoundAfterRetry = "task not found after retry: {}";
constexpr std::string_view kRetriedTaskNotReloaded = "retried task could not be reloaded";
constexpr std::string_view kTaskNotFound = "task not found: {}";
constexpr std::string_view kRunningTaskCannotBeCanceled = "running task cannot be canceled in V1";
constexpr std::string_view kTaskInputUnreadable = "task input cannot be stored: {}";
constexpr std::string_view kWarnUndoFailed = "failed to stop task {} after its enqueue failed: {}";
constexpr std::string_view kWarnTokenRemoveFailed = "failed to remove the access token of task {}: {}";

// Gives plain text, which the callers wrap with app_error or log. The pattern arrives as a
// parameter, so fmt cannot check it at compile time and needs fmt::runtime.
std::string format_error(std::string_view format, std::string_view argument) { return fmt::format(fmt::runtime(format), argument); }

// A random version-4 UUID written as 32 lowercase hexadecimal digits.
std::string new_ledger_cycle_id() { return random_uuid_v4(UuidForm::Plain); }

// A cloud task that already holds a remote id or a points debit: cancelling
// it would leave it unpolled and unrefunded, so it counts as running.
bool is_submitted_cloud_task(Task const& task)
{
    if (task.executor_type != ExecutorType::Cloud)
        return false;
    if (task.output && task.output->is_object()) {
        auto it = task.output->find(kCloudTaskIdKey);
        if (it != task.output->end() && !it->is_null())
            return true;
    }
    auto debited = task.input.is_object() ? task.input.find(kCloudPointsDebitedKey) : task.input.end();
    // Only a JSON true counts as a debit; a missing key, the number 1 or the text "true" does not.
    return debited != task.input.end() && *debited == true;
}

bool is_cancellable(Task const& task)
{
    // A failed task can be cancelled even when it holds a remote id, because the submitted check
    // applies to waiting tasks only.
    switch (task.status) {
    case TaskStatus::Pending:
    case TaskStatus::Queued: return !is_submitted_cloud_task(task);
    case TaskStatus::Failed: return true;
    default: return false;
    }
}

bool is_retryable(Task const& task) { return task.status == TaskStatus::Failed || task.status == TaskStatus::Canceled; }

// Used on paths that already return another error, so a failed removal is logged and does not
// replace that error.
void remove_token_quietly(TaskTokenStore const& store, std::string const& task_id)
{
    if (auto removed = store.remove(task_id); !removed)
        app_log::warn(kTargetTasks, fmt::runtime(kWarnTokenRemoveFailed), task_id, removed.error().message);
}

// An input ready to be stored, with its token kept apart so that the token never becomes part of
// the task record.
struct PreparedTask {
    TaskInput input;
    std::optional<std::string> token;
};

// Validates one input and fills its record fields from the product.
AppResult<PreparedTask> prepare_task(products::ProductManager const& manager, products::ProductDefinition const& product,
    nlohmann::json input, std::optional<std::string> const& preferred_token)
{
    PreparedTask prepared;
    // Must come first: it erases the token keys from the input, so validation, pricing and the
    // stored record all work on an input without them.
    prepared.token = take_access_token(input, preferred_token);
    TRY_VOID(validate_task_input(product, input));
    // What is stored must read back: input the task reader would refuse
    // (nested past its limit) is refused before anything is written.
    if (auto readable = infra::json::parse(compact_json(input)); !readable)
        return app_error(format_error(kTaskInputUnreadable, readable.error().message));
    auto& record = prepared.input;
    record.product_type = product.product_type;
    record.product_version = product.version;
    record.product_name = product.name;
    record.file_path = product.primary_file_path_from_input(input);
    record.executor_type = product.execution_mode == products::ExecutionMode::Cloud ? ExecutorType::Cloud : ExecutorType::Local;
    if (record.executor_type == ExecutorType::Cloud) {
        auto model = input.find("model_key");
        // A missing or non-text model_key is priced as an empty key rather than refused. Local
        // tasks skip this block and keep the record's default points.
        std::string model_key = model != input.end() && model->is_string() ? model->get<std::string>() : std::string();
        record.points_spent = manager.resolve_product_points_cost_with_billing(product.product_type, trim_unicode(model_key), input);
    }
    // Moved last, because the file path, the model key and the price above are all read from the
    // input.
    record.input = std::move(input);
    return prepared;
}

AppResult<void> check_package(products::ProductManager const& manager, products::ProductDefinition const& product)
{
    // A product that names no package passes; only a reference that cannot be resolved is an
    // error.
    if (product.product_package_ref && !manager.get_product_package(*product.product_package_ref))
        return app_error(format_error(kProductPackageNotFound, *product.product_package_ref));
    return {};
}

} // namespace

AppResult<Task> TaskActions::create_task(TaskInput request) const
{
    auto product = m_products.get_product(request.product_type);
    if (!product)
        return app_error(format_error(kProductNotFound, request.product_type));
    // No preferred token is given, so the token can come only from the input itself.
    auto prepared = TRY(prepare_task(m_products, *product, std::move(request.input), std::nullopt));
    // The prepared record is built afresh from the product, so the parent and the role have to be
    // carried over from the request.
    prepared.input.parent_id = std::move(request.parent_id);
    prepared.input.task_role = request.task_role;
    TRY_VOID(check_package(m_products, *product));

    auto task = TRY(Task::create(std::move(prepared.input)));
    // Stored before the insert: a worker may start the task once it is queued.
    if (prepared.token)
        TRY_VOID(m_tokens.put(task.id, *prepared.token));
    // The token was stored under this id, so without a row it would be left with no task to use
    // it.
    if (auto inserted = repository().insert_task(task); !inserted) {
        if (prepared.token)
            remove_token_quietly(m_tokens, task.id);
        return std::unexpected(inserted.error());
    }
    if (auto enqueued = m_scheduler.enqueue(task.id); !enqueued) {
        // The caller is told it failed, so the task must not run and charge
        // later: it ends "failed" with the enqueue error.
        if (auto failed = repository().fail_task(task.id, enqueued.error().message); !failed)
            app_log::warn(kTargetTasks, fmt::runtime(kWarnUndoFailed), task.id, failed.error().message);
        else if (auto rolled = m_tasks.try_update_parent_aggregation(task.id); !rolled)
            app_log::warn(kTargetTasks, fmt::runtime(kWarnUndoFailed), task.id, rolled.error().message);
        if (prepared.token)
            remove_token_quietly(m_tokens, task.id);
        return std::unexpected(enqueued.error());
    }
    // Enqueueing changed the stored status, and a worker may have moved it on since, so the local
    // copy is out of date.
    auto reloaded = TRY(m_tasks.get_task(task.id));
    if (!reloaded)
        return app_error(std::string(kCreatedTaskNotReloaded));
    return std::move(*reloaded);
}

AppResult<CreateTaskGroupResult> TaskActions::create_task_group(
    std::string_view product_type, std::vector<nlohmann::json> inputs, std::optional<std::string> access_token) const
{
    auto product = m_products.get_product(product_type);
    if (!product)
        return app_error(format_error(kProductNotFound, product_type));
    // A lone root would stay "pending" for good.
    if (inputs.empty())
        return app_error(std::string(kEmptyTaskGroup));

    std::vector<PreparedTask> prepared;
    prepared.reserve(inputs.size());
    // Every input is prepared before anything is written, so one bad input refuses the whole
    // group. A given access token is used for every child in place of the tokens in the inputs.
    for (auto& input : inputs)
        prepared.push_back(TRY(prepare_task(m_products, *product, std::move(input), access_token)));
    TRY_VOID(check_package(m_products, *product));

    TaskInput root_input;
    root_input.product_type = std::string(product_type);
    root_input.product_version = product->version;
    root_input.product_name = product->name;
    // All children share one product and therefore one executor type, so the first can speak for
    // the group. The root gets no input or points of its own.
    root_input.executor_type = prepared.front().input.executor_type;
    root_input.task_role = TaskRole::GroupRoot;
    CreateTaskGroupResult result {TRY(Task::create(std::move(root_input))), {}};
    for (auto& child : prepared) {
        child.input.parent_id = result.root.id;
        child.input.task_role = TaskRole::Child;
        // Children are created in the order of the prepared inputs; the token loop below relies on
        // equal indexes to pair each token with its child's id.
        result.children.push_back(TRY(Task::create(child.input)));
    }

    // Tokens first, then every row in one transaction: all or nothing.
    std::vector<std::string> stored_tokens;
    // Removes only the tokens whose put succeeded: if the third put fails, those of the first two
    // children are removed.
    auto const forget_tokens = [&] {
        for (auto const& id : stored_tokens)
            remove_token_quietly(m_tokens, id);
    };
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (!prepared[i].token)
            continue;
        if (auto put = m_tokens.put(result.children[i].id, *prepared[i].token); !put) {
            forget_tokens();
            return std::unexpected(put.error());
        }
        stored_tokens.push_back(result.children[i].id);
    }
    if (auto inserted = repository().insert_task_group(result.root, result.children); !inserted) {
        forget_tokens();
        return std::unexpected(inserted.error());
    }

    for (std::size_t i = 0; i < result.children.size(); ++i) {
        auto enqueued = m_scheduler.enqueue(result.children[i].id);
        if (enqueued)
            continue;
        // Nothing of a failed group may run later: queued children are
        // cancelled (a worker skips them), the rest end "failed".
        for (std::size_t j = 0; j < result.children.size(); ++j) {
            auto const& id = result.children[j].id;
            // Children before i were queued, child i was refused and later ones were never tried.
            // With three children and a failure at i = 1, child 0 is cancelled while 1 and 2 are
            // failed.
            auto undone = j < i ? repository().cancel_task(id) : repository().fail_task(id, enqueued.error().message);
            if (!undone)
                app_log::warn(kTargetTasks, fmt::runtime(kWarnUndoFailed), id, undone.error().message);
        }
        // The repository calls above change the children only, so the root needs its own roll-up.
        // One cancelled and two failed children make it partial success, while a failure at i = 0
        // fails every child and so the root.
        if (auto rolled = m_tasks.update_parent_aggregation(result.root.id); !rolled)
            app_log::warn(kTargetTasks, fmt::runtime(kWarnUndoFailed), result.root.id, rolled.error().message);
        return std::unexpected(enqueued.error());
    }

    // Each enqueue rolled its child up into the stored root, so the root built above no longer
    // matches it.
    auto root = TRY(m_tasks.get_task(result.root.id));
    if (!root)
        return app_error(std::string(kCreatedGroupRootNotReloaded));
    result.root = std::move(*root);
    return result;
}

namespace {

// Resets a failed or canceled task and gives it a new ledger cycle; false
// when the task was in no state to retry.
AppResult<bool> retry_one(infra::db::TaskRepository const& repository, std::string_view task_id)
{
    // The repository decides on the status stored now, so a task that changed since the caller
    // read it gives false here instead of being reset.
    if (!TRY(repository.retry_task(task_id)))
        return false;
    // Written before the caller enqueues, so that a worker taking the id finds the new cycle in
    // the input.
    TRY_VOID(repository.merge_task_input(task_id, {{std::string(kCloudPointsLedgerCycleKey), new_ledger_cycle_id()}}));
    return true;
}

} // namespace

AppResult<Task> TaskActions::retry_task(std::string_view task_id) const
{
    auto current = TRY(m_tasks.get_task(task_id));
    if (current && current->task_role == TaskRole::GroupRoot) {
        // A root never runs: its failed and canceled children are retried.
        for (auto const& child : TRY(repository().list_task_children(task_id))) {
            // The first test spares children with other statuses a write; the second still skips a
            // child whose status changed after the list was read.
            if (!is_retryable(child) || !TRY(retry_one(repository(), child.id)))
                continue;
            // An error here ends the loop, and the children handled before it stay queued.
            TRY_VOID(m_scheduler.enqueue(child.id));
        }
        auto root = TRY(m_tasks.get_task(task_id));
        if (!root)
            return app_error(std::string(kRetriedTaskNotReloaded));
        return std::move(*root);
    }

    bool const reset = TRY(retry_one(repository(), task_id));
    auto loaded = TRY(m_tasks.get_task(task_id));
    if (!loaded)
        return app_error(format_error(kTaskNotFoundAfterRetry, task_id));
    // A task in no state to retry is returned as it stands, without an error and without being
    // queued.
    if (!reset)
        return std::move(*loaded);
    TRY_VOID(m_scheduler.enqueue(loaded->id));
    auto reloaded = TRY(m_tasks.get_task(task_id));
    if (!reloaded)
        return app_error(std::string(kRetriedTaskNotReloaded));
    return std::move(*reloaded);
}

AppResult<std::optional<Task>> TaskActions::cancel_task(std::string_view task_id) const
{
    auto task = TRY(m_tasks.get_task(task_id));
    if (!task)
        return app_error(format_error(kTaskNotFound, task_id));

    if (task->task_role == TaskRole::GroupRoot) {
        auto children = TRY(repository().list_task_children(task_id));
        // A root without children falls through and is cancelled like a single task.
        if (!children.empty()) {
            // A root's state is its children's: cancel those that can be.
            for (auto const& child : children) {
                // Children that are running, submitted or already finished are passed over
                // silently, whereas a single running or submitted task is refused with an error
                // below.
                if (is_cancellable(child))
                    TRY_VOID(repository().cancel_task(child.id));
            }
            // The children were cancelled directly in the repository, which does not touch the
            // root, so one roll-up after the loop covers them all.
            TRY_VOID(m_tasks.update_parent_aggregation(task_id));
            return m_tasks.get_task(task_id);
        }
    }

    bool const waiting = task->status == TaskStatus::Pending || task->status == TaskStatus::Queued;
    if (task->status == TaskStatus::Running || (waiting && is_submitted_cloud_task(*task)))
        return app_error(std::string(kRunningTaskCannotBeCanceled));
    // Finished tasks also get this far; the repository's own status condition decides whether
    // anything changes.
    TRY_VOID(repository().cancel_task(task_id));
    TRY_VOID(m_tasks.try_update_parent_aggregation(task_id));
    return m_tasks.get_task(task_id);
}

} // namespace velmora::core
