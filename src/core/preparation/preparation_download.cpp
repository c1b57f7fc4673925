/*
 * Fetches a file over http(s) under a single process-wide lock and leaves it either under the name
 * the caller gave or, through a temporary name and a rename, at its final place. A call checks the
 * address, obtains a client, then runs single GET attempts until one succeeds, a cancellation is
 * reported, a stop is requested or the attempts run out. Within an attempt, bytes go from the HTTP
 * stream to a buffered file and then to the progress callback, whose error aborts the transfer.
 * Errors come back as values, and a cancellation is recognised by its message text alone.
 */
#include "core/preparation/preparation_download.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/preparation_progress.h"
#include "core/base/text.h"
#include "infra/http_client.h"
#include "infra/http_status_text.h"

namespace velmora::core::preparation {

namespace fs = std::filesystem;
namespace http = infra::http;

namespace {

constexpr std::size_t kWriteBufferBytes = 1 << 20;

// The comparison is on the exact text, so a progress callback that wants to cancel must return
// kPreparationCanceled unwrapped; the same words inside a longer message would count as an
// ordinary failure and be retried.
bool is_cancellation(AppError const& error) { return error.message == kPreparationCanceled; }

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One GET into `file`, which it truncates first.
AppResult<void> attempt(http::HttpClient const& client, std::string const& url, fs::path const& file, DownloadProgress const& progress,
    std::stop_token const& stop)
{
    // Mode "wb" discards what an earlier attempt wrote, so every attempt starts from byte zero and
    // nothing is resumed.
    File out(std::fopen(file.c_str(), "wb"));
    if (!out)
        return format_error(kCreateDownloadTarget, std::error_code(errno, std::generic_category()).message());
    // Reads arrive in small pieces; the disk gets them in large ones.
    std::setvbuf(out.get(), nullptr, _IOFBF, kWriteBufferBytes);
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    // The stream callbacks can only answer Continue or Abort, so the real cause of an abort is
    // kept here and returned once the request has ended.
    std::optional<AppError> stopped;
    // An error status is known before its body, which is never written.
    int refused_status = 0;
    // Runs before the body: it keeps the announced size for the progress calls and aborts on an
    // error status, so that an error page does not land in the file.
    auto head = [&](http::StreamHead const& response) {
        total = response.content_length;
        if (!http::is_error_status(response.status))
            return http::StreamControl::Continue;
        refused_status = response.status;
        return http::StreamControl::Abort;
    };
    auto body = [&](std::string_view chunk) {
        if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) {
            stopped = format_error(kWriteDownloadTarget, std::error_code(errno, std::generic_category()).message()).error();
            return http::StreamControl::Abort;
        }
        // Counted after the write, so progress reports only bytes the file stream has accepted.
        received += chunk.size();
        if (auto reported = progress(received, total); !reported) {
            stopped = std::move(reported).error();
            return http::StreamControl::Abort;
        }
        return http::StreamControl::Continue;
    };
    auto response = client.send_streaming({.method = http::HttpMethod::Get, .url = url, .stop = stop}, head, body);
    // The order of these checks decides which error is reported. A local write or progress error
    // comes first and a refused status second, because both abort the request and its own result
    // would otherwise hide the cause.
    if (stopped)
        return std::unexpected(std::move(*stopped));
    if (response && http::is_error_status(response->status))
        refused_status = response->status;
    if (refused_status != 0)
        return format_error(kDownloadRequestFailed, url, http::status_error_text(refused_status, url));
    // Bytes already received mean the connection was made and the body broke off; with none, the
    // request itself is reported as failed, together with its address.
    if (!response)
        return received > 0 ? format_error(kDownloadBodyFailed, response.error().message)
                            : format_error(kDownloadRequestFailed, url, response.error().message);
    // A decoded body has its own length; only a plain one is compared.
    auto const encoding = response->header("content-encoding");
    // With 1000 bytes announced and 600 received, the attempt fails even though the transfer ended
    // without an error. A missing or unparsable length skips the comparison.
    if (auto announced = response->header("content-length"); announced && (!encoding || *encoding == "identity")) {
        auto const length = parse_unsigned_decimal(*announced);
        if (length && *length != received)
            return format_error(kDownloadBodyFailed, fmt::format(fmt::runtime(kDownloadBodyShort), received, *length));
    }
    // Up to a whole buffer may still be in memory. Flushing here turns a late disk error, such as
    // a full disk, into a failed attempt before the caller renames the file.
    if (std::fflush(out.get()) != 0)
        return format_error(kWriteDownloadTarget, std::error_code(errno, std::generic_category()).message());
    return {};
}

} // namespace

std::mutex& install_download_lock()
{
    // A function-local static is initialised once, on first use and thread-safely, so all callers
    // share the same mutex.
    static std::mutex lock;
    return lock;
}

AppResult<std::string> validate_download_url(std::string_view value)
{
    std::string const url(trim_unicode(value));
    if (url.empty())
        return app_error(std::string(kDownloadUrlEmpty));
    // Text wrapped in angle brackets gets its own message, ahead of the scheme check that would
    // also refuse it.
    if (url.starts_with('<') && url.ends_with('>'))
        return format_error(kDownloadUrlPlaceholder, url);
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return format_error(kDownloadUrlNotHttp, url);
    // The prefix check above guarantees that "://" is found, so the offset is valid. What follows
    // must start with a host, not with a path, query or fragment.
    auto const rest = std::string_view(url).substr(url.find("://") + 3);
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
        return format_error(kDownloadUrlInvalid, url, kUrlWithoutHost);
    // Outer blanks are already trimmed, so this catches inner ones. The unsigned parameter
    // matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and pass for control
    // characters.
    if (std::ranges::any_of(url, [](unsigned char c) { return c <= 0x20 || c == 0x7F; }))
        return format_error(kDownloadUrlInvalid, url, kUrlWithBlank);
    return url;
}

fs::path temporary_download_path(fs::path const& target)
{
    auto extension = target.extension().string();
    auto path = target;
    // An extension that is not valid UTF-8 is replaced by ".part" instead of being extended.
    if (!extension.empty() && !is_valid_utf8(extension))
        return path.replace_extension("part");
    return path.replace_extension(extension.empty() ? ".part" : extension + ".part");
}

AppResult<void> download_to_file(
    std::string_view source_value, fs::path const& file, DownloadProgress const& progress, DownloadOptions const& options)
{
    // Held through all attempts and the pauses between them. The mutex is not recursive, so
    // neither a caller holding it nor a progress callback may start another download on the same
    // thread.
    std::lock_guard lock(install_download_lock());
    auto const url = TRY(validate_download_url(source_value));
    auto const client = TRY(http::preparation_download_client());
    AppResult<void> result;
    for (int attempt_number = 1; attempt_number <= options.attempts; ++attempt_number) {
        // The pause comes only between attempts: with the defaults of 3 attempts and 800 ms, at
        // most two pauses, 1.6 seconds in all.
        if (attempt_number > 1)
            std::this_thread::sleep_for(options.pause);
        result = attempt(client, url, file, progress, options.stop);
        if (result || is_cancellation(result.error()) || options.stop.stop_requested())
            return result;
    }
    return result;
}

AppResult<void> download_and_install(
    std::string_view source_value, fs::path const& target, DownloadProgress const& progress, DownloadOptions const& options)
{
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return format_error(kCreateTargetDir, error.message());
    auto const temporary = temporary_download_path(target);
    TRY_VOID(download_to_file(source_value, temporary, progress, options));
    // The temporary name lies in the target's own folder, so this is a rename within one
    // directory, and an existing target is replaced only after a complete download.
    fs::rename(temporary, target, error);
    if (error)
        return format_error(kFinalizeDownloadTarget, error.message());
    return {};
}

std::vector<products::DownloadSource> in_source_order(std::vector<products::DownloadSource> sources)
{
    // Priorities {none, 5, 1, 5} become {1, 5, 5, none}. The stable sort keeps the two fives in
    // their given order, and a missing priority counts as the largest 32-bit value.
    std::ranges::stable_sort(sources, {},
        [](products::DownloadSource const& source) { return source.priority.value_or(std::numeric_limits<std::uint32_t>::max()); });
    return sources;
}

} // namespace velmora::core::preparation
