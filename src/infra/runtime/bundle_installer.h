#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "infra/background/job_group.h"
#include "infra/config/app_config.h"

// Downloads the runtime bundle, unpacks it, finds its root and installs it,
// reporting each step through one shared progress record.
namespace velmora::infra::runtime::bundle_installer {

using namespace core::json_table::records;

struct RuntimeBundleDownloadProgress {
    std::string phase;
    std::optional<double> percent;
    std::string message;
    std::optional<std::string> error;

    using Self = RuntimeBundleDownloadProgress;
    static constexpr auto kJson = json_record("RuntimeBundleDownloadProgress", RecordLayout::Object, json_field("phase", &Self::phase),
        json_field("percent", &Self::percent).written_by(number_or_null), json_field("message", &Self::message),
        json_field("error", &Self::error));

    // Downloading, extracting or installing.
    bool in_progress() const;
    bool operator==(RuntimeBundleDownloadProgress const&) const = default;
};

// The application's one progress record; every access takes its lock for a
// few field copies only.
class DownloadProgress {
public:
    RuntimeBundleDownloadProgress snapshot() const;
    // Sets phase, percent and message; clears the error.
    void update(std::string_view phase, std::optional<double> percent, std::string_view message);
    // Starts a run unless one is in progress: the test and the set are one step.
    [[nodiscard]] core::AppResult<void> begin_run();
    // Phase "failed" with the error; the percent stays.
    void fail(std::string error);

private:
    mutable std::mutex m_mutex;
    RuntimeBundleDownloadProgress m_value {std::string("idle"), std::nullopt, {}, std::nullopt};
};
using DownloadProgressHandle = std::shared_ptr<DownloadProgress>;

DownloadProgressHandle new_download_progress_handle();

// Starts the download thread in `jobs` and returns; the thread records its
// failure in the progress. `local_folder` holds the archive and the staging
// folder.
[[nodiscard]] core::AppResult<void> start_bundle_download(background::JobGroup const& jobs, config::AppConfig config,
    DownloadProgressHandle progress, std::string url, std::filesystem::path local_folder);
// The body of that thread; a stop request ends the download.
[[nodiscard]] core::AppResult<void> download_and_install_bundle(config::AppConfig const& config, DownloadProgress& progress,
    std::string const& url, std::filesystem::path const& local_folder, std::stop_token const& stop = {});

// envs/<env_name>/bin/python below `folder`.
std::filesystem::path expected_python_path(std::filesystem::path const& folder, config::RuntimeConfig const& runtime);
// Whether both the interpreter and comfyui/main.py are regular files there.
bool validate_bundle_layout(std::filesystem::path const& folder, config::RuntimeConfig const& runtime);
[[nodiscard]] core::AppResult<std::vector<std::filesystem::path>> immediate_bundle_subdirs(std::filesystem::path const& folder);
[[nodiscard]] core::AppResult<std::optional<std::filesystem::path>> find_bundle_root_in_subdirs(
    std::filesystem::path const& folder, config::RuntimeConfig const& runtime, int depth);
[[nodiscard]] core::AppResult<std::filesystem::path> resolve_bundle_root(
    std::filesystem::path const& staging, config::RuntimeConfig const& runtime);
// Removes the downloaded archive and the staging folder; failures are logged.
void remove_download_leftovers(std::filesystem::path const& archive, std::filesystem::path const& staging);

// The managed interpreter and ComfyUI entry are both regular files.
bool is_runtime_installed(config::RuntimeConfig const& runtime);

struct RuntimeSetupState {
    bool needs_prompt = false;
    bool skipped = false;
    bool installed = false;
    std::optional<std::string> download_url;
    std::string platform;
    bool download_in_progress = false;
};

RuntimeSetupState evaluate_setup_state(config::RuntimeConfig const& runtime, bool setup_skipped, bool skip_guide,
    std::optional<std::string> download_url, DownloadProgress const& progress);

} // namespace velmora::infra::runtime::bundle_installer
