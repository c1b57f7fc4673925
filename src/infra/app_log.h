#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace velmora::infra::app_log {

enum class Level { Trace, Debug, Info, Warn, Error };

// Log targets: the module path of the writer.
inline constexpr std::string_view kTargetConfig = "velmora_ai_lib::infra::config";
inline constexpr std::string_view kTargetDb = "velmora_ai_lib::infra::db";
inline constexpr std::string_view kTargetHttp = "velmora_ai_lib::infra::http_client";
inline constexpr std::string_view kTargetApp = "velmora_ai_lib";

std::filesystem::path logs_dir();
std::filesystem::path app_log_file_path();

// One line to app.log ("[bootstrap {secs}] {message}") and to standard error.
// Never fails. `logs_dir_override` is for tests.
void bootstrap_note(std::string_view message);
void bootstrap_note_in(std::filesystem::path const& logs_folder, std::string_view message);

// A record delivered to the web view's log sink.
using WebViewSink = std::function<void(Level, std::string_view target, std::string_view message)>;

// Prepares the facility: writes the "file logging enabled" note and sets up the
// three targets (stdout, web view, app.log). Records issued before `go_live`
// are dropped: the facility starts receiving once the shell is built.
void attach_log(std::filesystem::path const& logs_folder);
void set_web_view_sink(WebViewSink sink);
void go_live();
bool is_live();

// The facade every module logs through. Minimum level Info.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    write(Level::Info, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    write(Level::Warn, target, fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    write(Level::Error, target, fmt::format(format, std::forward<Args>(args)...));
}

} // namespace velmora::infra::app_log
