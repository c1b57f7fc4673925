#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/preparation_progress.h"
#include "core/preparation/preparation_download.h"
#include "infra/db/preparation_repository.h"

namespace velmora::core::preparation {

// Byte progress of a download reaches the database at most this often; the
// in-memory record stays exact and every other change is written at once.
inline constexpr std::chrono::milliseconds kDownloadPersistInterval {250};

// The progress side of product preparation: one record per product type,
// which the web UI polls, written through to the two preparation tables, and
// one cancel flag per product type. Copies share both maps.
class ProductPreparationManager {
public:
    // Fills the map from the stored records; a failed read leaves it empty.
    explicit ProductPreparationManager(infra::db::PreparationRepository repository);

    // Start-up: stored running records become failed, then the map is
    // reloaded. On a database failure the map is kept.
    [[nodiscard]] AppResult<void> mark_interrupted_runs() const;

    // Replaces the record with a fresh queued one and clears a stale cancel
    // flag, unless the product already has a running record (then nothing
    // changes); true when it queued. The test, the clearing and the queueing
    // are one step under the map lock.
    bool queue_progress_unless_running(std::string_view product_type, std::string_view message) const;
    void queue_progress(std::string_view product_type, std::string_view message) const;
    // The record a run's steps update: the current run id (a new one when
    // there is no record), phase idle, 0 of `total_steps`, `message` and
    // `first_log` as the only log line.
    void begin_steps(std::string_view product_type, std::uint32_t total_steps, std::string_view message, std::string_view first_log) const;
    void update_progress(std::string_view product_type, PreparationPhase phase, std::optional<std::string> current_item,
        std::uint32_t completed_steps, std::uint32_t total_steps, std::string_view message,
        std::optional<std::string_view> log_line = std::nullopt) const;
    void append_progress_log(std::string_view product_type, std::string_view line) const;
    void update_download_progress(std::string_view product_type, std::string_view item, std::uint64_t downloaded_bytes,
        std::optional<std::uint64_t> total_bytes) const;
    void finish_progress(std::string_view product_type, std::uint32_t completed_steps, std::uint32_t total_steps) const;
    // "preparation canceled" ends the run canceled; any other text failed.
    void fail_progress(std::string_view product_type, std::string_view error) const;

    // The record in memory, else the stored one; none on a read failure.
    std::optional<ProductPreparationProgress> get_progress(std::string_view product_type) const;

    // For a step's downloads: records the figures under `label`, then fails
    // with "preparation canceled" once a cancel was requested.
    DownloadProgress download_progress(std::string_view product_type, std::string label) const;

    void request_cancel(std::string_view product_type) const;
    void clear_cancel(std::string_view product_type) const;
    [[nodiscard]] AppResult<void> ensure_not_canceled(std::string_view product_type) const;

    infra::db::PreparationRepository const& repository() const { return m_shared->repository; }

private:
    // Lock order: persist, progress, cancel; the cancel lock is also taken
    // alone.
    struct Shared {
        explicit Shared(infra::db::PreparationRepository store)
            : repository(std::move(store))
        {
        }
        infra::db::PreparationRepository repository;
        // Orders each change and its write-through: the stored record is
        // never older than an earlier change. Readers of the map never wait
        // for it.
        std::mutex persist_mutex;
        std::mutex progress_mutex;
        std::map<std::string, ProductPreparationProgress, std::less<>> progress;
        std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_download_persist;
        std::mutex cancel_mutex;
        std::map<std::string, bool, std::less<>> cancel_flags;
    };

    enum class Persist { Always, Throttled };

    // Runs `change` on the type's record slot under the map lock and writes
    // the result through; `change` returns false when it changed nothing.
    template <class Change>
    bool change_and_persist(std::string_view product_type, Change change, Persist persist = Persist::Always) const;

    std::shared_ptr<Shared> m_shared;
};

} // namespace velmora::core::preparation
