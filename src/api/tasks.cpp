/*
 * Carries out the task commands on top of the application state and the task service. Answers take
 * three forms: plain JSON for creation, actions, syncs and the recent and child lists; an encoded
 * answer through kept_answer for the polled queries; and a text stream for the whole list.
 * TaskListText spreads one JSON array over many calls of next, so its flags carry the position in
 * the array from one call to the following one. Errors of the state or the service go back through
 * TRY.
 */
#include "api/tasks.h"

#include <algorithm>

#include <fmt/format.h>

#include "api/kept_answer.h"
#include "app_state/app_state.h"
#include "core/base/text_source.h"
#include "core/tasks/task_creation.h"
#include "core/tasks/task_service.h"

namespace velmora::api::tasks {

using core::AppResult;

namespace {

// The tasks of a walk, each written into the answer as it is read, so that
// no list of the whole set is held beside the answer.
AppResult<nlohmann::ordered_json> streamed_task_list(infra::db::TaskWalk const& walk)
{
    auto out = nlohmann::ordered_json::array();
    // The visitor itself reports no failure. When the walk fails, its error is returned and the
    // partly filled array is dropped.
    TRY_VOID(walk([&](core::Task&& task) -> AppResult<void> {
        out.push_back(write_json(task));
        return {};
    }));
    return out;
}

// The whole list's JSON text, a page of tasks at a time: the bytes of the
// array's compact text.
class TaskListText final : public core::TextSource {
public:
    TaskListText(core::RootTaskPages pages, std::vector<core::Task> first_page)
        : m_pages(std::move(pages))
        , m_page(std::move(first_page))
    {
    }

    // Appends one piece and returns true, or returns false once the array is closed. Pages of [t1,
    // t2], [t3] and [] append "[t1,t2", then ",t3", then "]"; the fourth call returns false. An
    // error from a later page comes out of this call, after earlier pieces were already handed
    // over.
    AppResult<bool> next(std::string& text) override
    {
        if (m_complete)
            return false;
        // The first page came in through the constructor, so the first call must not fetch, or
        // those tasks would be missing from the list.
        if (m_opened)
            m_page = TRY(m_pages.next());
        else
            text += '[';
        m_opened = true;
        // An empty page marks the end of the list; when it is the first one, a single call gives
        // "[]".
        if (m_page.empty()) {
            text += ']';
            m_complete = true;
            return true;
        }
        for (auto const& task : m_page) {
            if (m_written)
                text += ',';
            // Invalid UTF-8 is written as the replacement character; the default handler would
            // throw in the middle of the answer.
            text += write_json(task).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            m_written = true;
        }
        // Frees the tasks before returning, so they are not held while their text is being used.
        m_page.clear();
        return true;
    }

private:
    core::RootTaskPages m_pages;
    std::vector<core::Task> m_page;
    bool m_opened = false;
    // Lives across pages, so that a comma also separates the last task of one page from the first
    // of the next.
    bool m_written = false;
    bool m_complete = false;
};

} // namespace

// Works on the raw payload, before it is read into a struct. A payload in array form has no
// "limit" key to find and gives false, even if it asks for one row.
bool asks_few_rows(infra::json::Value const& payload)
{
    auto const* members = payload.as_object();
    if (!members)
        return false;
    // A payload the body refuses (a repeated key, for one) is refused wherever it runs.
    auto const limit = std::ranges::find_if(*members, [](infra::json::Member const& member) { return member.key == "limit"; });
    if (limit == members->end())
        return false;
    // A limit of 100 gives true and 101 gives false; a value that is no unsigned number gives
    // false as well.
    auto const rows = limit->value.as_unsigned();
    return rows && *rows <= kInlineTaskRows;
}

AppResult<nlohmann::ordered_json> create_task(app::AppState const& state, CreateTaskPayload payload)
{
    // Must come before the token is written: indexing a JSON array or string by key throws.
    if (!payload.input.is_object())
        return core::app_error(std::string(core::kTaskInputMustBeObject));
    // Replaces a value the input already has under this key, and must happen before the input is
    // moved into the request.
    if (payload.access_token)
        payload.input[std::string(core::kCloudAccessTokenKey)] = *payload.access_token;
    core::TaskInput request;
    request.product_type = std::move(payload.product_type);
    request.input = std::move(payload.input);
    request.task_role = core::TaskRole::ExecutableRoot;
    return write_json(TRY(state.create_task(std::move(request))));
}

AppResult<nlohmann::ordered_json> create_task_group(app::AppState const& state, CreateTaskGroupPayload payload)
{
    return write_json(TRY(state.create_task_group(payload.product_type, std::move(payload.inputs), std::move(payload.access_token))));
}

AppResult<EncodedAnswer> get_task(app::AppState const& state, GetTaskPayload const& payload)
{
    // Pollers ask for the same task again and again.
    auto const& tasks = state.task_service();
    // The id is part of the key, so answers for different tasks stay apart.
    return kept_answer(
        tasks.repository().database(), fmt::format("get_task {}", payload.task_id), [&] { return tasks.get_task(payload.task_id); });
}

AppResult<StreamedAnswer> list_tasks(app::AppState const& state)
{
    // The first page is read here, so that a failing store answers its error.
    auto pages = TRY(core::RootTaskPages::start(state.task_service(), kTaskListPageRows));
    // Must be read before pages is moved away; the stream then goes on with the page after this
    // one.
    auto first_page = TRY(pages.next());
    return StreamedAnswer {std::make_unique<TaskListText>(std::move(pages), std::move(first_page))};
}

AppResult<nlohmann::ordered_json> list_tasks_recent(app::AppState const& state, ListTasksRecentPayload const& payload)
{
    return write_json(TRY(state.list_tasks_recent(payload.limit)));
}

AppResult<EncodedAnswer> list_tasks_page(app::AppState const& state, ListTasksPagePayload const& payload)
{
    // The task centre polls its page; kept under the whole query.
    return kept_answer(state.task_service().repository().database(), fmt::format("list_tasks_page {}", answer_text(write_json(payload))),
        [&] { return state.list_tasks_filtered_page(payload.query); });
}

AppResult<nlohmann::ordered_json> list_task_children(app::AppState const& state, ListTaskChildrenPayload const& payload)
{
    return write_json(TRY(state.task_service().list_task_children(payload.parent_id)));
}

AppResult<EncodedAnswer> task_summary_counts(app::AppState const& state)
{
    // The dashboard polls the counts.
    auto const& tasks = state.task_service();
    return kept_answer(tasks.repository().database(), "task_summary_counts", [&] { return tasks.task_summary_counts(); });
}

AppResult<nlohmann::ordered_json> retry_task(app::AppState const& state, TaskActionPayload const& payload)
{
    return write_json(TRY(state.retry_task(payload.task_id)));
}

AppResult<nlohmann::ordered_json> cancel_task(app::AppState const& state, TaskActionPayload const& payload)
{
    return write_json(TRY(state.cancel_task(payload.task_id)));
}

AppResult<nlohmann::ordered_json> sync_cloud_tasks(app::AppState const& state)
{
    return streamed_task_list([&](infra::db::TaskVisitor const& visit) { return state.sync_cloud_tasks(visit); });
}

AppResult<nlohmann::ordered_json> sync_cloud_tasks_for_page(app::AppState const& state, SyncCloudTasksPagePayload const& payload)
{
    return write_json(TRY(state.sync_cloud_tasks_for_page_local_ids(payload.local_task_ids)));
}

} // namespace velmora::api::tasks
