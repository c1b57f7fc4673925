/*
 * Runs the OCR script in a child Python process and turns what it prints into a TextReading. The
 * entry function checks its inputs and the installed runtime, writes the script to a private
 * folder, runs it and hands the finished process to the output readers. A run that succeeded is
 * read as one JSON document from standard output; for a failed one both streams are searched for a
 * message to show. Failures come back as error values, some of them in the script's own words.
 */
#include "core/ocr/local_reading.h"

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/background/job_group.h"
#include "infra/child_process.h"
#include "infra/cloud_api/analysis_request.h"
#include "infra/config/app_config.h"
#include "infra/config/app_paths.h"
#include "infra/exclusive_create.h"
#include "infra/json/strict_json.h"
#include "infra/media/media_tools.h"
#include "infra/runtime/python_deps.h"
#include "infra/working_files.h"

namespace velmora::core::ocr {

namespace fs = std::filesystem;
namespace cloud = infra::cloud_api;
namespace json = infra::json;
namespace child_process = infra::child_process;

namespace {

// Each output stream of the script is kept up to this size, far beyond any
// document it prints; a stream cut there reads as unreadable.
constexpr std::size_t kScanCaptureLimit = 16 * 1024 * 1024;

bool is_file_at(fs::path const& path)
{
    // The overload with an error code answers false when the path cannot be queried, where the
    // other one would throw.
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The `error` of a readable document that carries a non-empty one.
std::optional<std::string> reported_error(std::string_view trimmed_output)
{
    // Text that does not decode gives no error of its own here, so the caller can go on to the
    // next stream or show the raw text.
    auto const document = json::decode_text(trimmed_output, json::read_record<ScanScriptJson>);
    if (document && document->error && !document->error->empty())
        return *document->error;
    return std::nullopt;
}

// Picks the message by falling back step by step: the time limit, the script's own `error` from
// standard output, then from standard error, then the raw text of standard error or else of
// standard output, and last a fixed sentence when both are blank.
AppResult<TextReading> read_failed_scan(child_process::Finished const& run, std::chrono::milliseconds time_limit)
{
    // Comes first because a run cut off by the limit may have left partial output. The limit is
    // shown in seconds with its fraction kept: 1500 ms becomes 1.5.
    if (run.timed_out)
        return core::format_error(
            kOcrFailed, fmt::format(fmt::runtime(infra::media::kToolTimedOut), std::chrono::duration<double>(time_limit).count()));
    auto const error_text = core::to_valid_utf8(run.standard_error);
    auto const output_text = core::to_valid_utf8(run.standard_output);
    auto const error = core::trim_unicode(error_text);
    auto const output = core::trim_unicode(output_text);
    if (auto reported = reported_error(output))
        return core::app_error(std::move(*reported));
    if (auto reported = reported_error(error))
        return core::app_error(std::move(*reported));
    auto const shown = error.empty() ? output : error;
    if (shown.empty())
        return core::app_error(std::string(kOcrEndedWithoutOutput));
    return core::format_error(kOcrFailed, shown);
}

// Reads the document of a finished run. A successful exit is not enough: a non-empty `error` in
// the document still makes the reading fail.
AppResult<TextReading> read_scan(child_process::Finished const& run, std::chrono::milliseconds time_limit)
{
    if (!run.succeeded())
        return read_failed_scan(run, time_limit);
    auto const output = core::to_valid_utf8(run.standard_output);
    auto document = json::decode_text(core::trim_unicode(output), json::read_record<ScanScriptJson>);
    if (!document)
        return core::format_error(kOcrOutputUnreadable, document.error().message);
    if (document->error && !document->error->empty())
        return core::app_error(std::move(*document->error));
    // Plain `texts` are used just when there are no items; with items present, `texts` is ignored.
    // Regions stay empty here, so to_json leaves them out.
    if (document->items.empty())
        return TextReading {.texts = std::move(document->texts), .regions = {}};
    TextReading response;
    // Both lists grow together, which keeps text and region at the same index. An item with an
    // empty quad still gets a region, with four points at (0, 0).
    for (auto& item : document->items) {
        response.texts.push_back(std::move(item.text));
        response.regions.push_back({normalize_quad_points(item.quad)});
    }
    return response;
}

// The run's private folder in the system's temporary folder, with the script.
AppResult<infra::working_files::HeldPath> write_scan_script()
{
    std::error_code error;
    auto const temporary = fs::temp_directory_path(error);
    if (error)
        return core::format_error(kOcrScriptNotWritten, error.message());
    auto folder = infra::working_files::HeldPath::recognition_folder(temporary);
    if (!folder)
        return core::format_error(kOcrScriptNotWritten, folder.error().message);
    // Mode 0600 lets the owner read and write the script and gives nobody else access.
    if (auto written = infra::exclusive_create::write_new_file(folder->path() / kOcrScriptName, scan_script(), 0600); !written)
        return core::format_error(kOcrScriptNotWritten, written.error().message());
    return folder;
}

} // namespace

// The cheap checks on the path come before the configuration is loaded, and the script is written
// last, so a missing picture, interpreter or model leaves no folder behind.
AppResult<TextReading> read_text_locally(
    fs::path const& database_path, std::string_view image_path_text, std::chrono::milliseconds time_limit, std::stop_token stop)
{
    auto const image_path = std::string(core::trim_unicode(image_path_text));
    if (image_path.empty())
        return core::app_error(std::string(kOcrImagePathEmpty));
    if (!cloud::names_regular_file(image_path))
        return core::app_error(std::string(kOcrSourceMissing));
    auto const config = TRY(infra::config::AppConfig::load_for_database_path(database_path));
    auto const python = infra::runtime::python_deps::runtime_python(config);
    // The interpreter must be an existing file: a bare command name would be looked up against the
    // current folder, not on PATH.
    if (!is_file_at(python))
        return core::format_error(kOcrPythonMissing, python.string());
    auto const model_dir = infra::config::resolve_app_relative_path(config.runtime.runtime_root) / kOcrModelSubfolder;
    if (!is_file_at(model_dir / kOcrDetectionModel))
        return core::format_error(kOcrModelsMissing, model_dir.string());

    // The handle stays in scope until this function returns, so it outlives the child process that
    // reads the script from its folder.
    auto const folder = TRY(write_scan_script());
    // Isolated: neither the script's folder, the user's site folder nor the
    // PYTHON* variables reach the module search path.
    child_process::Command const command {.program = python,
        .arguments = {"-I", "-X", "utf8", (folder.path() / kOcrScriptName).string(), image_path, model_dir.string()},
        .working_dir = std::nullopt,
        .environment = {}};
    auto const run = child_process::run(command, child_process::Limits {time_limit, kScanCaptureLimit, stop});
    if (!run)
        return core::format_error(kOcrCannotStart, run.error().message);
    // Tested before the output is read, so a run ended by the stop is not reported as a failed
    // recognition.
    if (run->stopped)
        return core::app_error(std::string(infra::background::kStoppedAtExit));
    return read_scan(*run, time_limit);
}

} // namespace velmora::core::ocr
