/*
 * Keeps the live progress of product preparation in a shared map and mirrors it to the repository.
 * Mutations are lambdas handed to change_and_persist, which edits the map slot under the lock and
 * writes a copy out afterwards. A run is queued, given its step count by begin_steps, moved along
 * by the update methods and closed by finish_progress or fail_progress. Cancelling is cooperative:
 * request_cancel only raises a flag, and the run ends itself once ensure_not_canceled reports it.
 */
#include "core/preparation/preparation_manager.h"

#include <fmt/format.h>

namespace velmora::core::preparation {

namespace {

// A record counts as running from the moment it is queued, so a second request is refused even
// while the first is still waiting to start.
ProductPreparationProgress fresh_record(std::string_view product_type)
{
    ProductPreparationProgress record;
    record.run_id = new_preparation_run_id(product_type);
    record.product_type = std::string(product_type);
    record.running = true;
    record.cancellable = true;
    record.total_steps = 1;
    record.updated_at = preparation_now_ms();
    return record;
}

} // namespace

ProductPreparationManager::ProductPreparationManager(infra::db::PreparationRepository repository)
    : m_shared(std::make_shared<Shared>(std::move(repository)))
{
    auto stored = m_shared->repository.list_progresses();
    // An empty map is workable: get_progress asks the repository for any type the map lacks.
    if (!stored)
        return;
    // The map node builds its key before its value, so product_type is copied before the record is
    // moved from. If two records share a type, the first is kept.
    for (auto& record : *stored)
        m_shared->progress.try_emplace(record.product_type, std::move(record));
}

AppResult<void> ProductPreparationManager::mark_interrupted_runs() const
{
    // The stored rows must be changed before they are listed, or the reload would bring the old
    // running records back.
    TRY_VOID(m_shared->repository.mark_running_as_interrupted());
    auto stored = TRY(m_shared->repository.list_progresses());
    std::map<std::string, ProductPreparationProgress, std::less<>> reloaded;
    for (auto& record : stored)
        reloaded.try_emplace(record.product_type, std::move(record));
    // Only the swap is done under the lock. A change made between the listing and this point would
    // be replaced in the map, so this belongs before the first run.
    std::lock_guard lock(m_shared->progress_mutex);
    m_shared->progress = std::move(reloaded);
    return {};
}

// The lambda gets the record, or null when the type has none, and may insert one itself. It runs
// with both non-recursive locks held, so it must not call another method that takes either of
// them, such as get_progress or append_progress_log. A true result means the map changed, not that
// the write succeeded.
template <class Change>
bool ProductPreparationManager::change_and_persist(std::string_view product_type, Change change, Persist persist) const
{
    std::lock_guard persist_lock(m_shared->persist_mutex);
    std::optional<ProductPreparationProgress> copy;
    {
        std::lock_guard lock(m_shared->progress_mutex);
        auto found = m_shared->progress.find(product_type);
        if (!change(found == m_shared->progress.end() ? nullptr : &found->second))
            return false;
        // Looked up again because the lambda may have inserted the record, in which case the first
        // iterator still points at the end.
        found = m_shared->progress.find(product_type);
        if (found == m_shared->progress.end())
            return true;
        // The time moves only when a write goes ahead. With 250 ms, updates at 0, 100 and 250 ms
        // write the first and the third. The skipped figures are not lost, since the next write of
        // any kind copies the whole record.
        if (persist == Persist::Throttled) {
            auto const now = std::chrono::steady_clock::now();
            auto& last = m_shared->last_download_persist[std::string(product_type)];
            if (now - last < kDownloadPersistInterval)
                return true;
            last = now;
        }
        copy = found->second;
    }
    // A failed write is dropped: the map stays the truth for the web UI.
    (void)m_shared->repository.upsert_progress(*copy);
    return true;
}

bool ProductPreparationManager::queue_progress_unless_running(std::string_view product_type, std::string_view message) const
{
    return change_and_persist(product_type, [&](ProductPreparationProgress* record) {
        // Returning before clear_cancel matters: a refused request must not erase a cancel meant
        // for the run in progress.
        if (record && record->running)
            return false;
        // Under the map lock: a cancel of the run queued here is never lost.
        clear_cancel(product_type);
        auto queued = fresh_record(product_type);
        queued.message = std::string(message);
        queued.logs = {std::string(message)};
        m_shared->progress.insert_or_assign(std::string(product_type), std::move(queued));
        return true;
    });
}

// Replaces even a running record and, unlike queue_progress_unless_running, leaves a raised cancel
// flag in place.
void ProductPreparationManager::queue_progress(std::string_view product_type, std::string_view message) const
{
    change_and_persist(product_type, [&](ProductPreparationProgress*) {
        auto queued = fresh_record(product_type);
        queued.message = std::string(message);
        queued.logs = {std::string(message)};
        m_shared->progress.insert_or_assign(std::string(product_type), std::move(queued));
        return true;
    });
}

void ProductPreparationManager::begin_steps(
    std::string_view product_type, std::uint32_t total_steps, std::string_view message, std::string_view first_log) const
{
    change_and_persist(product_type, [&](ProductPreparationProgress* found) {
        auto record = fresh_record(product_type);
        // The id is read before the slot is overwritten, so a run keeps one id from queueing to
        // its end. A cancel requested while queued loses its message here but still takes effect,
        // because the flag is kept outside the record.
        if (found)
            record.run_id = found->run_id;
        record.total_steps = total_steps;
        record.message = std::string(message);
        record.logs = {std::string(first_log)};
        m_shared->progress.insert_or_assign(std::string(product_type), std::move(record));
        return true;
    });
}

void ProductPreparationManager::update_progress(std::string_view product_type, PreparationPhase phase,
    std::optional<std::string> current_item, std::uint32_t completed_steps, std::uint32_t total_steps, std::string_view message,
    std::optional<std::string_view> log_line) const
{
    change_and_persist(product_type, [&](ProductPreparationProgress* found) {
        // Creates a missing record, where append_progress_log and update_download_progress do
        // nothing without one.
        auto& record = found ? *found : m_shared->progress.try_emplace(std::string(product_type), fresh_record(product_type)).first->second;
        record.running = true;
        record.cancellable = true;
        record.phase = phase;
        record.current_item = std::move(current_item);
        record.completed_steps = completed_steps;
        record.total_steps = total_steps;
        // Byte figures belong to one item. Without the reset, a step following a download that
        // ended at 80 of 100 bytes would open showing those numbers.
        record.downloaded_bytes = 0;
        record.total_bytes = std::nullopt;
        record.message = std::string(message);
        record.error = std::nullopt;
        record.updated_at = preparation_now_ms();
        if (log_line)
            record.logs.emplace_back(*log_line);
        return true;
    });
}

void ProductPreparationManager::append_progress_log(std::string_view product_type, std::string_view line) const
{
    change_and_persist(product_type, [&](ProductPreparationProgress* record) {
        if (!record)
            return false;
        record->logs.emplace_back(line);
        record->updated_at = preparation_now_ms();
        return true;
    });
}

void ProductPreparationManager::update_download_progress(
    std::string_view product_type, std::string_view item, std::uint64_t downloaded_bytes, std::optional<std::uint64_t> total_bytes) const
{
    change_and_persist(
        product_type,
        [&](ProductPreparationProgress* record) {
            if (!record)
                return false;
            record->current_item = std::string(item);
            record->downloaded_bytes = downloaded_bytes;
            record->total_bytes = total_bytes;
            record->updated_at = preparation_now_ms();
            return true;
        },
        Persist::Throttled);
}

void ProductPreparationManager::finish_progress(
    std::string_view product_type, std::uint32_t completed_steps, std::uint32_t total_steps) const
{
    // This leaves running and cancellable set, as for every update, so a second change has to
    // close the record.
    update_progress(product_type, PreparationPhase::Completed, std::nullopt, completed_steps, total_steps, kMessagePluginInstalled,
        kMessagePluginInstalled);
    change_and_persist(product_type, [&](ProductPreparationProgress* record) {
        clear_cancel(product_type);
        if (!record)
            return false;
        record->running = false;
        record->cancellable = false;
        return true;
    });
}

void ProductPreparationManager::fail_progress(std::string_view product_type, std::string_view error) const
{
    change_and_persist(product_type, [&](ProductPreparationProgress* found) {
        // Cleared even when there is no record, so that the flag cannot cancel a later run.
        clear_cancel(product_type);
        if (!found) {
            auto record = fresh_record(product_type);
            record.phase = PreparationPhase::Failed;
            record.message = std::string(kMessageFailed);
            record.error = std::string(error);
            // Points found at the new record, so the shared ending below applies to it too.
            // References into a std::map stay valid across inserts.
            found = &m_shared->progress.insert_or_assign(std::string(product_type), std::move(record)).first->second;
        }
        found->running = false;
        found->cancellable = false;
        // The whole text is compared, so a cancel error wrapped in further words would end as
        // Failed. A canceled run carries no error.
        if (error == kPreparationCanceled) {
            found->phase = PreparationPhase::Canceled;
            found->message = std::string(kMessageCanceled);
            found->error = std::nullopt;
            found->logs.emplace_back(kMessagePreparationCanceledLog);
        } else {
            found->phase = PreparationPhase::Failed;
            found->message = std::string(kMessageFailed);
            found->error = std::string(error);
            found->logs.push_back(fmt::format(fmt::runtime(kMessagePreparationFailedLog), error));
        }
        found->updated_at = preparation_now_ms();
        return true;
    });
}

std::optional<ProductPreparationProgress> ProductPreparationManager::get_progress(std::string_view product_type) const
{
    {
        std::lock_guard lock(m_shared->progress_mutex);
        if (auto found = m_shared->progress.find(product_type); found != m_shared->progress.end())
            return found->second;
    }
    // Read after the map lock is released. The result is not put into the map, so each call for
    // such a type queries again.
    auto stored = m_shared->repository.get_progress(product_type);
    return stored ? *stored : std::nullopt;
}

DownloadProgress ProductPreparationManager::download_progress(std::string_view product_type, std::string label) const
{
    // The callback owns its strings and a manager copy that shares the state, so it can outlive
    // this object. Figures are recorded before the cancel check, and the returned error is how a
    // cancel reaches the download.
    return [manager = *this, type = std::string(product_type), label = std::move(label)](
               std::uint64_t received, std::optional<std::uint64_t> total) -> AppResult<void> {
        manager.update_download_progress(type, label, received, total);
        return manager.ensure_not_canceled(type);
    };
}

void ProductPreparationManager::request_cancel(std::string_view product_type) const
{
    // The flag is set under the map lock, so a request that queues a run
    // (and clears stale flags) sees either both changes or neither.
    change_and_persist(product_type, [&](ProductPreparationProgress* record) {
        {
            std::lock_guard lock(m_shared->cancel_mutex);
            m_shared->cancel_flags.insert_or_assign(std::string(product_type), true);
        }
        // With no running record nothing is shown or written, yet the flag stays up until a run is
        // queued by queue_progress_unless_running or one ends.
        if (!record || !record->running)
            return false;
        // The record stays running, since the run is still working until its next check.
        // fail_progress later sets the Canceled phase.
        record->phase = PreparationPhase::Idle;
        record->current_item = std::nullopt;
        record->downloaded_bytes = 0;
        record->total_bytes = std::nullopt;
        record->cancellable = true;
        record->error = std::nullopt;
        record->message = std::string(kMessageCancelRequested);
        record->logs.emplace_back(kMessageCancelRequestedShort);
        record->updated_at = preparation_now_ms();
        return true;
    });
}

void ProductPreparationManager::clear_cancel(std::string_view product_type) const
{
    std::lock_guard lock(m_shared->cancel_mutex);
    if (auto found = m_shared->cancel_flags.find(product_type); found != m_shared->cancel_flags.end())
        m_shared->cancel_flags.erase(found);
}

AppResult<void> ProductPreparationManager::ensure_not_canceled(std::string_view product_type) const
{
    std::lock_guard lock(m_shared->cancel_mutex);
    // Presence of the key is the signal and the stored bool is not read, so clearing has to erase
    // the entry rather than set it to false.
    if (m_shared->cancel_flags.contains(product_type))
        return app_error(std::string(kPreparationCanceled));
    return {};
}

} // namespace velmora::core::preparation
