/*
 * Sends log records to standard output, the web view and app.log through one spdlog logger held in
 * a process-wide state. Records are dropped until go_live; after that write builds the logger if
 * there is none and hands it "target: message". attach_log writes its note, stores the folder and
 * discards the current logger, so the next build includes the file. The bootstrap notes bypass the
 * logger and so work before go_live. The state's mutex guards the logger and the folder, the live
 * flag is atomic, and the web view adapter has its own lock.
 */
#include "infra/app_log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include <unistd.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "infra/config/app_paths.h"
#include "infra/console_sink.h"

namespace velmora::infra::app_log {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogFileName = "app.log";
constexpr std::string_view kLogsSubpath = "data/logs";
constexpr std::string_view kFileLoggingEnabled = "file logging enabled: {}";

// Critical and off have no counterpart in Level and come out as Error, together with err.
Level to_level(spdlog::level::level_enum level)
{
    switch (level) {
    case spdlog::level::trace: return Level::Trace;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::warn: return Level::Warn;
    default: return Level::Error;
    }
}

spdlog::level::level_enum to_spdlog(Level level)
{
    switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
    }
    return spdlog::level::err;
}

// Hands each record to the web view; the shell installs the delivery function.
class WebViewSinkAdapter final : public spdlog::sinks::base_sink<std::mutex> {
public:
    void set(WebViewSink sink)
    {
        std::lock_guard guard(this->mutex_);
        m_sink = std::move(sink);
    }

protected:
    // base_sink calls this with mutex_ held, the lock that set takes too. The installed function
    // must not log in turn, since that would wait on the same non-recursive mutex.
    void sink_it_(spdlog::details::log_msg const& message) override
    {
        if (!m_sink)
            return;
        std::string_view payload(message.payload.data(), message.payload.size());
        // Records carry "target: message"; split them back for the page.
        auto separator = payload.find(": ");
        // Only the first ": " splits, and the "::" inside a target does not match it:
        // "velmora_ai_lib::infra::db: open: ok" gives the target "velmora_ai_lib::infra::db" and
        // the text "open: ok".
        std::string_view target = separator == std::string_view::npos ? std::string_view {} : payload.substr(0, separator);
        std::string_view text = separator == std::string_view::npos ? payload : payload.substr(separator + 2);
        m_sink(to_level(message.level), target, text);
    }
    void flush_() override { }

private:
    WebViewSink m_sink;
};

struct LogState {
    std::mutex mutex;
    // Lives outside the logger so that the installed function survives a rebuild and can be set
    // before a logger exists.
    std::shared_ptr<WebViewSinkAdapter> web_view = std::make_shared<WebViewSinkAdapter>();
    std::shared_ptr<spdlog::logger> logger;
    fs::path file_folder;
    std::atomic<bool> live = false;
};

LogState& state()
{
    static LogState instance;
    return instance;
}

std::int64_t unix_seconds()
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds < 0 ? 0 : seconds;
}

// The caller must hold log.mutex, as this reads file_folder and replaces logger.
void build_logger(LogState& log)
{
    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<ConsoleSink>(STDOUT_FILENO));
    sinks.push_back(log.web_view);
    if (!log.file_folder.empty()) {
        try {
            sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>((log.file_folder / kLogFileName).string()));
        } catch (spdlog::spdlog_ex const&) {
            // An unwritable log folder loses only the file lines.
        }
    }
    log.logger = std::make_shared<spdlog::logger>("velmora", sinks.begin(), sinks.end());
    log.logger->set_level(spdlog::level::info);
    // Info is also the lowest level let through, so each record is flushed at once.
    log.logger->flush_on(spdlog::level::info);
    log.logger->set_pattern("[%Y-%m-%d][%H:%M:%S][%l] %v");
}

} // namespace

fs::path logs_dir() { return config::app_root_dir() / config::kLocalFolder / kLogsSubpath; }

fs::path app_log_file_path() { return logs_dir() / kLogFileName; }

void bootstrap_note_in(fs::path const& logs_folder, std::string_view message)
{
    std::error_code ignored;
    fs::create_directories(logs_folder, ignored);
    auto file_path = logs_folder / kLogFileName;
    if (FILE* file = std::fopen(file_path.c_str(), "a")) {
        auto line = fmt::format("[bootstrap {}] {}\n", unix_seconds(), message);
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    // Runs even when the file could not be opened, so the note still has a way out.
    write_without_waiting(STDERR_FILENO, fmt::format("[velmora] {} (logs: {}/)\n", message, logs_folder.string()));
}

void bootstrap_note(std::string_view message) { bootstrap_note_in(logs_dir(), message); }

void attach_log(fs::path const& logs_folder)
{
    std::error_code ignored;
    fs::create_directories(logs_folder, ignored);
    bootstrap_note_in(logs_folder, fmt::format(fmt::runtime(kFileLoggingEnabled), (logs_folder / kLogFileName).string()));
    auto& log = state();
    std::lock_guard guard(log.mutex);
    log.file_folder = logs_folder;
    // A logger built earlier lacks the new file sink; dropping it makes the next go_live or write
    // build another.
    log.logger.reset();
}

void set_web_view_sink(WebViewSink sink) { state().web_view->set(std::move(sink)); }

void go_live()
{
    auto& log = state();
    std::lock_guard guard(log.mutex);
    if (!log.logger)
        build_logger(log);
    log.live = true;
}

bool is_live() { return state().live.load(); }

void write(Level level, std::string_view target, std::string_view message)
{
    auto& log = state();
    if (!log.live.load() || level < Level::Info)
        return;
    std::shared_ptr<spdlog::logger> logger;
    {
        std::lock_guard guard(log.mutex);
        if (!log.logger)
            build_logger(log);
        // The copy keeps the logger alive if attach_log drops it meanwhile, and lets the sinks run
        // without the state's mutex being held.
        logger = log.logger;
    }
    logger->log(to_spdlog(level), "{}: {}", target, message);
}

} // namespace velmora::infra::app_log
