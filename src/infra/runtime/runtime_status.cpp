/*
 * Turns runtime states, steps and event levels into text, and reads and writes the logs on disk.
 * Events are stored one JSON record per line: `append_event_line` adds a line, and
 * `read_event_file` takes the end of the file and passes each non-blank line to
 * `RuntimeEvent::parse`. `read_tail` returns the end of a log as plain text. Both readers load the
 * whole file and reject text that is not UTF-8 before splitting it. Nothing here takes a lock or
 * keeps state between calls.
 */
#include "infra/runtime/runtime_status.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/file_bytes.h"
#include "infra/json/decode_errors.h"
#include "infra/json/strict_json.h"
#include "infra/runtime/runtime_texts.h"

namespace velmora::infra::runtime {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

constexpr std::size_t kTailLines = 80;
constexpr std::size_t kEventLines = 40;

// These tables are indexed by the enumerator's numeric value with no bounds check, so their order
// and length must follow the enum declarations.
constexpr std::array<std::string_view, 4> kStateNames {"preparing", "ready", "failed", "skipped"};
constexpr std::array<std::string_view, 4> kStateTypeNames {"Preparing", "Ready", "Failed", "Skipped"};
constexpr std::array<std::string_view, 7> kStepNames {
    "initializing", "ensuring_runtime", "starting_process", "waiting_healthcheck", "ready", "failed", "not_installed"};
constexpr std::array<std::string_view, 7> kStepTypeNames {
    "Initializing", "EnsuringRuntime", "StartingProcess", "WaitingHealthcheck", "Ready", "Failed", "NotInstalled"};
constexpr std::array<std::string_view, 3> kLevelNames {"info", "warn", "error"};

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

bool can_examine(fs::path const& path)
{
    // `status` reports failure through `error` instead of throwing; `&&` guarantees it has run
    // before `error` is tested. A path that cannot be examined therefore counts as absent.
    std::error_code error;
    return fs::exists(fs::status(path, error)) && !error;
}

// The last `count` lines of a UTF-8 text file, or its read error.
AppResult<std::vector<std::string_view>> last_lines(std::string const& text, std::size_t count)
{
    auto lines = core::split_lines(text);
    // With 100 lines and a `count` of 80 the first 20 are dropped; a shorter file is kept whole.
    // The returned views do not own their characters, so `text` must outlive them.
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

} // namespace

std::string_view state_name(RuntimeState state) { return kStateNames[static_cast<std::size_t>(state)]; }
std::string_view step_name(RuntimeBootstrapStep step) { return kStepNames[static_cast<std::size_t>(step)]; }
std::string_view state_type_name(RuntimeState state) { return kStateTypeNames[static_cast<std::size_t>(state)]; }
std::string_view step_type_name(RuntimeBootstrapStep step) { return kStepTypeNames[static_cast<std::size_t>(step)]; }
std::string_view level_name(RuntimeEventLevel level) { return kLevelNames[static_cast<std::size_t>(level)]; }

// The inverse of `level_name`: the matching index becomes the enumerator. The comparison is exact,
// so "INFO" is rejected.
AppResult<RuntimeEventLevel> read_level(json::Value const& value)
{
    auto text = TRY(json::read_string(value));
    for (std::size_t index = 0; index < kLevelNames.size(); ++index) {
        if (kLevelNames[index] == text)
            return static_cast<RuntimeEventLevel>(index);
    }
    return json::invalid_value(value, "info, warn or error");
}

// Any decoding failure becomes an empty optional and its reason is dropped, which lets a caller
// skip one bad line and go on.
std::optional<RuntimeEvent> RuntimeEvent::parse(std::string_view line)
{
    auto event = json::decode_text(line, json::read_record<RuntimeEvent>);
    if (!event)
        return std::nullopt;
    return std::move(*event);
}

std::uint64_t now_ts()
{
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count; cast unclamped, -1 would become
    // 18446744073709551615.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

AppResult<std::string> read_tail(fs::path const& path)
{
    if (!can_examine(path))
        return std::string(kTailMissing);
    auto text = read_file_bytes(path);
    if (text && !core::is_valid_utf8(*text))
        return core::format_error(kErrorReadLog, path.string(), kNotUtf8);
    if (!text)
        return core::format_error(kErrorReadLog, path.string(), text.error().message);
    auto const lines = TRY(last_lines(*text, kTailLines));
    auto joined = fmt::format("{}", fmt::join(lines, "\n"));
    // A file holding just one empty line also joins to an empty string and gets the same
    // placeholder text.
    if (joined.empty())
        return std::string(kTailEmpty);
    return joined;
}

AppResult<std::vector<RuntimeEvent>> read_event_file(fs::path const& path)
{
    auto text = read_file_bytes(path);
    if (text && !core::is_valid_utf8(*text))
        return core::format_error(kErrorReadEvents, path.string(), kNotUtf8);
    if (!text)
        return core::format_error(kErrorReadEvents, path.string(), text.error().message);
    std::vector<RuntimeEvent> events;
    // The limit applies before filtering: if 3 of the last 40 lines are blank or unreadable, 37
    // events come back, not older ones in their place.
    for (auto line : TRY(last_lines(*text, kEventLines))) {
        if (core::trim_unicode(line).empty())
            continue;
        if (auto event = RuntimeEvent::parse(line))
            events.push_back(std::move(*event));
    }
    return events;
}

AppResult<void> append_event_line(fs::path const& path, RuntimeEvent const& event)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error)
        return core::format_error(kErrorLogsDir, error.message());
    std::string line;
    // `dump` throws when a string in the event is not valid UTF-8; the catch turns that into an
    // ordinary error before the file is opened.
    try {
        line = json::write_json(event).dump() + "\n";
    } catch (nlohmann::json::exception const& failure) {
        return core::format_error(kErrorSerializeEvent, failure.what());
    }
    // `O_APPEND` puts each write at the current end of the file, and `O_CLOEXEC` keeps the
    // descriptor out of programs started by exec.
    int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return core::format_error(kErrorOpenEventsLog, system_text(errno));
    auto const written = ::write(descriptor, line.data(), line.size());
    // Saved before `close`, which may overwrite `errno`.
    int const write_error = errno;
    ::close(descriptor);
    if (written != static_cast<ssize_t>(line.size()))
        return core::format_error(kErrorWriteEventsLog, written < 0 ? system_text(write_error) : std::string("short write"));
    return {};
}

} // namespace velmora::infra::runtime
