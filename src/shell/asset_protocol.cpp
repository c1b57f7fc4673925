/*
 * Answers asset requests with local files, whole or by byte range. The path is cut from the
 * address, decoded and checked as text; the file is then opened and the path its descriptor really
 * names is checked again. Size, type and content all come from that one descriptor, so a later
 * rename cannot swap the file. Bodies are file slices that share the open file, not bytes held in
 * memory. Refusals carry a status, and their reason goes to the log.
 */
#include "shell/asset_protocol.h"

#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/percent_encoding.h"
#include "shell/mime_types.h"
#include "shell/shell_texts.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::shell {

namespace app_log = infra::app_log;

namespace {

constexpr std::string_view kAllowAnyOrigin = "*";
constexpr std::string_view kBytesUnit = "bytes";

// With both ends inclusive the length is last - first + 1, and an empty range cannot be expressed;
// the parser therefore adds none for an empty file.
struct ByteRange {
    std::uint64_t first;
    std::uint64_t last; // inclusive
};

// Absent also covers a header that is ignored, so it means "serve the whole file".
enum class RangeKind { Absent, Unsatisfiable, Satisfiable };

struct RangeRequest {
    RangeKind kind = RangeKind::Absent;
    std::vector<ByteRange> ranges;
};

HeaderList base_headers() { return {{std::string(kHeaderAllowOrigin), std::string(kAllowAnyOrigin)}}; }

// The reason is logged but not sent. The format text is given at run time, so the compiler does
// not check it against the arguments: path, status, reason, in that order.
ShellResponse refusal(std::string_view path, int status, std::string_view reason)
{
    if (status >= 500)
        app_log::error(kTargetAssetProtocol, fmt::runtime(kLogAssetRefused), path, status, reason);
    else
        app_log::warn(kTargetAssetProtocol, fmt::runtime(kLogAssetRefused), path, status, reason);
    return ShellResponse {.status = status, .headers = base_headers()};
}

std::string_view trim_spaces(std::string_view text)
{
    auto const first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto const last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Digits only (no sign, no space), without overflow.
std::optional<std::uint64_t> parse_position(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char digit : digits) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        auto const digit_value = static_cast<std::uint64_t>(digit - '0');
        // Asks whether value * 10 + digit would overflow without computing it. After
        // 1844674407370955161 a 5 is accepted, giving the largest 64-bit value; a 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit_value) / 10)
            return std::nullopt;
        value = value * 10 + digit_value;
    }
    return value;
}

// Sorts the ranges and joins those that overlap or touch, so no byte is sent
// twice; more ranges than that get the whole file instead.
RangeRequest coalesce(RangeRequest request)
{
    auto& ranges = request.ranges;
    std::sort(ranges.begin(), ranges.end(), [](ByteRange a, ByteRange b) { return a.first < b.first; });
    std::vector<ByteRange> joined;
    for (ByteRange const range : ranges) {
        // After sorting, a range can only meet the last one joined. 0-99 and 100-199 become 0-199,
        // while 0-99 and 101-199 stay apart. The max keeps 0-99 whole when 10-20 follows. Adding 1
        // cannot overflow, as `last` is below the file size.
        if (!joined.empty() && range.first <= joined.back().last + 1)
            joined.back().last = std::max(joined.back().last, range.last);
        else
            joined.push_back(range);
    }
    ranges = std::move(joined);
    // Counted after joining, so many small touching ranges may still pass as one.
    if (ranges.size() > kMaxRanges)
        return {};
    return request;
}

// A malformed header is ignored (the whole file is served); ranges that start
// past the end are dropped, and when none is left the request is unsatisfiable.
RangeRequest parse_range_header(std::string_view value, std::uint64_t size)
{
    auto const equals = value.find('=');
    if (equals == std::string_view::npos || !core::equals_ignoring_ascii_case(trim_spaces(value.substr(0, equals)), kBytesUnit))
        return {};
    // Starts as unsatisfiable and changes only once a range has been kept, so a well-formed header
    // whose ranges all lie past the end is told apart from a malformed one.
    RangeRequest request {RangeKind::Unsatisfiable, {}};
    bool any_spec = false;
    std::size_t count = 0;
    std::string_view rest = value.substr(equals + 1);
    while (true) {
        auto const comma = rest.find(',');
        std::string_view const spec = trim_spaces(rest.substr(0, comma));
        // Empty items are skipped: "bytes=0-1,,5-6" has two specs.
        if (!spec.empty()) {
            any_spec = true;
            ++count;
            auto const dash = spec.find('-');
            if (dash == std::string_view::npos)
                return {};
            if (dash == 0) {
                auto const suffix = parse_position(spec.substr(1));
                if (!suffix)
                    return {};
                // A suffix counts from the end: "-500" gives 1500-1999 of 2000 bytes, and 0-299 of
                // 300. "-0" or an empty file adds nothing.
                if (*suffix > 0 && size > 0)
                    request.ranges.push_back({size > *suffix ? size - *suffix : 0, size - 1});
            } else {
                auto const first = parse_position(spec.substr(0, dash));
                if (!first)
                    return {};
                std::optional<std::uint64_t> last;
                if (dash + 1 < spec.size()) {
                    last = parse_position(spec.substr(dash + 1));
                    // A backward range such as "9-5" voids the whole header, not just this spec.
                    if (!last || *last < *first)
                        return {};
                }
                if (*first < size) {
                    // An open range such as "500-" gets at most kOpenRangeChunk bytes, so the
                    // reply may stop before the end of the file and the client asks again for the
                    // rest. `size - *first` is at least 1 here, so the subtraction cannot go below
                    // `first`.
                    std::uint64_t const open_end = *first + std::min(kOpenRangeChunk, size - *first) - 1;
                    request.ranges.push_back({*first, last ? std::min(*last, size - 1) : open_end});
                }
            }
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    // `count` includes specs that were dropped for starting past the end, and is taken before
    // ranges are joined.
    if (!any_spec || count > kMaxRangeSpecs)
        return {};
    if (request.ranges.empty())
        return request;
    request.kind = RangeKind::Satisfiable;
    return coalesce(std::move(request));
}

// Appends `length` bytes from `offset` to `out`; the failure reason otherwise.
std::optional<std::string> read_at(int descriptor, std::uint64_t offset, std::uint64_t length, std::string& out)
{
    std::size_t const start = out.size();
    out.resize(start + length);
    std::uint64_t done = 0;
    while (done < length) {
        // Reads at an explicit offset, so the position of the shared descriptor is neither used
        // nor moved. A read may give fewer bytes than asked, hence the loop.
        ssize_t const count = ::pread(descriptor, out.data() + start + done, length - done, static_cast<off_t>(offset + done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::strerror(errno);
        // The end came before `length` bytes: the file became shorter after its size was taken.
        // Without this exit the loop would not end.
        if (count == 0)
            return std::string(kRefusedShrank);
        done += static_cast<std::uint64_t>(count);
    }
    return std::nullopt;
}

// 128 random bits as 32 hex digits. The file is not searched for the boundary; its length makes a
// chance match very unlikely.
std::string make_boundary()
{
    std::random_device device;
    std::uniform_int_distribution<std::uint64_t> distribution;
    return fmt::format("{:016x}{:016x}", distribution(device), distribution(device));
}

std::string content_range(ByteRange range, std::uint64_t size)
{
    return fmt::format("{} {}-{}/{}", kBytesUnit, range.first, range.last, size);
}

struct ScopeCheck {
    // 0 means the path may be served; otherwise this is the HTTP status to refuse with.
    int status = 0;
    std::string_view reason;
};

ScopeCheck check_scope(std::string_view path)
{
    // A NUL must be refused, as open() would stop at it and name another path than the one checked
    // here.
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos)
        return {403, kRefusedInvalid};
    ScopeCheck verdict;
    std::size_t start = 1;
    // The limit is inclusive so that a trailing slash yields one last empty component. Empty
    // components are accepted, so "/a//b" passes.
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view const component = path.substr(start, end - start);
        if (component == "..")
            return {403, kRefusedClimb};
        // Does not return yet, because a later ".." must decide the reason: "/a/.b/../c" is
        // refused for climbing, "/a/.b/c" for leaving the scope.
        if (component.starts_with('.'))
            verdict = {403, kRefusedOutsideScope};
        start = end + 1;
    }
    return verdict;
}

// The path the open descriptor really names, with every link resolved, so a
// link inside the scope cannot hand out a file outside it.
std::optional<std::string> resolved_path_of(int descriptor)
{
    char buffer[PATH_MAX];
    auto const link = fmt::format("/proc/self/fd/{}", descriptor);
    ssize_t const length = ::readlink(link.c_str(), buffer, sizeof buffer);
    // readlink cuts a long path silently and adds no NUL, so a full buffer is treated as a failure
    // and the length is passed on explicitly.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer)
        return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::string_view> encoded_path_after(std::string_view prefix, std::string_view text)
{
    if (!text.starts_with(prefix))
        return std::nullopt;
    text.remove_prefix(prefix.size());
    // Cut before decoding, so a "?" or "#" that belongs to the file name survives when it is sent
    // as %3F or %23.
    text = text.substr(0, text.find_first_of("?#"));
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string_view> asset_url_encoded_path(std::string_view url) { return encoded_path_after(kAssetUrlPrefix, url); }

std::optional<std::string_view> asset_http_encoded_path(std::string_view target) { return encoded_path_after(kAssetHttpPrefix, target); }

ShellResponse serve_encoded_asset_path(std::string_view encoded_path, HeaderList const& request_headers)
{
    auto const path = infra::percent_decode(encoded_path);
    if (!path)
        return refusal(encoded_path, 403, kRefusedInvalid);
    return serve_local_file(*path, request_headers);
}

ShellResponse serve_local_file(std::string_view path, HeaderList const& request_headers)
{
    if (auto const scope = check_scope(path); scope.status != 0)
        return refusal(path, scope.status, scope.reason);

    std::string const path_text(path);
    // O_NONBLOCK keeps the open from waiting for a writer when the path names a pipe; the
    // file-type test below then refuses it. O_CLOEXEC keeps the descriptor out of programs started
    // later.
    SharedFile const file(::open(path_text.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.descriptor() < 0) {
        // Saved at once, since later calls may overwrite errno.
        int const error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return refusal(path, 404, kRefusedMissing);
        if (error == EACCES || error == EPERM)
            return refusal(path, 403, kRefusedUnreadable);
        if (error == ENAMETOOLONG)
            return refusal(path, 403, kRefusedInvalid);
        return refusal(path, 500, std::strerror(error));
    }
    auto const resolved = resolved_path_of(file.descriptor());
    if (!resolved)
        return refusal(path, 500, std::strerror(errno));
    // The same rules, now for the real location: a link "/home/u/pic.png" to "/home/u/.cache/x"
    // passed the first check and stops here.
    if (auto const scope = check_scope(*resolved); scope.status != 0)
        return refusal(path, scope.status, scope.reason);
    struct stat status { };
    if (::fstat(file.descriptor(), &status) != 0)
        return refusal(path, 500, std::strerror(errno));
    // Folders, pipes and devices can be opened too but have no file content to slice.
    if (!S_ISREG(status.st_mode))
        return refusal(path, 500, kRefusedNotFile);
    auto const size = static_cast<std::uint64_t>(status.st_size);

    std::string_view mime_type;
    if (auto by_extension = mime_type_for_extension(path)) {
        mime_type = *by_extension;
    } else {
        std::string leading;
        // Read only when the extension does not settle the type. The length is capped by the file
        // size, or a short file would be reported as shrunk.
        if (auto failure = read_at(file.descriptor(), 0, std::min<std::uint64_t>(kSniffLength, size), leading))
            return refusal(path, 500, *failure);
        mime_type = mime_type_for(path, leading);
    }

    ShellResponse response {.status = 200, .headers = base_headers()};
    response.headers.emplace_back(kHeaderAcceptRanges, kBytesUnit);
    auto const range_header = find_header(request_headers, kHeaderRange);
    RangeRequest const ranges = range_header ? parse_range_header(*range_header, size) : RangeRequest {};

    switch (ranges.kind) {
    case RangeKind::Absent:
        response.headers.emplace_back(kHeaderContentType, mime_type);
        response.parts.emplace_back(FileSlice {file, 0, size});
        return response;
    case RangeKind::Unsatisfiable:
        app_log::warn(kTargetAssetProtocol, fmt::runtime(kLogAssetRefused), path, 416, kRefusedUnsatisfiable);
        response.status = 416;
        response.headers.emplace_back(kHeaderContentRange, fmt::format("{} */{}", kBytesUnit, size));
        return response;
    case RangeKind::Satisfiable: break;
    }

    response.status = 206;
    // Tested after joining, so "0-1,2-3" is answered as the plain range 0-3 and not as multipart.
    if (ranges.ranges.size() == 1) {
        ByteRange const range = ranges.ranges.front();
        response.headers.emplace_back(kHeaderContentType, mime_type);
        response.headers.emplace_back(kHeaderContentRange, content_range(range, size));
        response.parts.emplace_back(FileSlice {file, range.first, range.last - range.first + 1});
        return response;
    }

    std::string const boundary = make_boundary();
    response.headers.emplace_back(kHeaderContentType, fmt::format("multipart/byteranges; boundary={}", boundary));
    // Holds the line break owed to the previous part. It is empty for the first part, so the body
    // starts with the boundary itself; later parts begin with "\r\n", which ends the file bytes
    // before them.
    std::string separator;
    for (ByteRange const range : ranges.ranges) {
        separator += fmt::format(
            "--{}\r\n{}: {}\r\n{}: {}\r\n\r\n", boundary, kHeaderContentType, mime_type, kHeaderContentRange, content_range(range, size));
        // Moves the text out and leaves `separator` empty for the next use.
        response.parts.emplace_back(std::exchange(separator, {}));
        response.parts.emplace_back(FileSlice {file, range.first, range.last - range.first + 1});
        separator = "\r\n";
    }
    // `separator` is "\r\n" here, which puts the closing boundary on its own line after the last
    // file bytes.
    response.parts.emplace_back(separator + fmt::format("--{}--\r\n", boundary));
    return response;
}

} // namespace velmora::shell
