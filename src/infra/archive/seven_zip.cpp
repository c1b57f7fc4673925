/*
 * Unpacks 7z archives by running an external tool as a child process. An archive passes a
 * signature check, then a listing run whose names and sizes are checked, and only then is the
 * target folder created and the extracting run started. That run is watched by measuring the
 * target folder, and the links it made are inspected afterwards. The listing ties the steps
 * together: its sum bounds the bytes written and its entries say where to look for links. The
 * tool's path is looked up once and shared between threads under a mutex.
 */
#include "infra/archive/seven_zip.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/archive/archive_texts.h"
#include "infra/archive/enclosed_path.h"
#include "infra/config/app_paths.h"

namespace velmora::infra::seven_zip {

namespace fs = std::filesystem;
using core::AppResult;
using namespace archive;

namespace {

constexpr std::array<unsigned char, 6> kSignature {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr std::string_view kListedPathPrefix = "Path = ";
constexpr std::string_view kListedSizePrefix = "Size = ";
constexpr auto kWatchInterval = std::chrono::milliseconds(100);

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// Set by the first lookup that finds the tool; a failed lookup looks again.
std::mutex g_tool_mutex;
// Read and written only with g_tool_mutex held.
std::optional<fs::path> g_tool_path;

// The lock is held through the whole lookup, so threads asking at the same time wait for one
// result instead of each searching.
std::optional<fs::path> find_tool()
{
    std::lock_guard lock(g_tool_mutex);
    if (g_tool_path)
        return g_tool_path;
    auto executable = config::current_executable_path();
    if (!executable)
        return std::nullopt;
    std::error_code error;
    // When the program was started through a link, the tool is looked for beside the real file,
    // not beside the link. If resolving fails, the path is used as it came.
    auto resolved = fs::canonical(*executable, error);
    auto const candidate = (error ? *executable : resolved).parent_path() / kSevenZipToolName;
    if (!fs::is_regular_file(candidate, error))
        return std::nullopt;
    g_tool_path = candidate;
    return candidate;
}

std::string trimmed_text(std::string const& bytes) { return std::string(core::trim_unicode(core::to_valid_utf8(bytes))); }

struct Listing {
    std::vector<fs::path> entries;
    // The sum of the listed sizes.
    std::uint64_t declared = 0;
};

// Every path the archive lists; an error names the first one that would leave
// the target folder.
AppResult<Listing> list_archive(
    fs::path const& tool, fs::path const& folder, std::string const& name, fs::path const& archive, fs::path const& target)
{
    // "-slt" prints one "Key = value" line per property. "-ba" leaves out the header, whose own
    // "Path = " line would otherwise be taken for an entry. The archive goes by its bare name
    // because the tool runs in its folder.
    auto listed = child_process::run({tool, {"l", "-slt", "-ba", name}, folder});
    if (!listed)
        return core::format_error(k7zRunFailed, tool.string(), listed.error().message);
    // The tool ran but failed. Its message is already complete, so it goes through app_error
    // rather than being used as a pattern again.
    if (!listed->succeeded())
        return core::app_error(format_7z_error(*listed, archive, target));
    Listing listing;
    for (auto line : core::split_lines(listed->standard_output)) {
        if (line.starts_with(kListedSizePrefix)) {
            // A size that is blank or not a number adds nothing to the sum, which makes the later
            // bound on written bytes tighter, not looser.
            auto const size = core::parse_unsigned_decimal(line.substr(kListedSizePrefix.size()));
            listing.declared = saturating_add(listing.declared, size.value_or(0));
            continue;
        }
        if (!line.starts_with(kListedPathPrefix))
            continue;
        auto const path = line.substr(kListedPathPrefix.size());
        // One refused name rejects the whole archive before anything is extracted.
        auto relative = enclosed_name(path);
        if (!relative)
            return core::format_error(k7zUnsafeEntry, path);
        listing.entries.push_back(*relative);
    }
    return listing;
}

// The bytes of the regular files below `folder`, links not followed; what
// cannot be read counts nothing.
std::uint64_t bytes_below(fs::path const& folder)
{
    std::uint64_t total = 0;
    // Folders still to visit; a list instead of recursion, so deep nesting does not use up the
    // call stack.
    std::vector<fs::path> pending {folder};
    while (!pending.empty()) {
        // Moved out before the pop, since pushing subfolders below may reallocate the vector and
        // would leave a reference dangling.
        auto const current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        // The tool is changing these folders during the walk. Advancing through increment(error)
        // ends the current folder on a failure, where ++ would throw.
        for (fs::directory_iterator entry(current, error), end; !error && entry != end; entry.increment(error)) {
            // Separate from `error`, so that one unreadable file does not end the loop over its
            // folder.
            std::error_code unreadable;
            auto const status = entry->symlink_status(unreadable);
            if (fs::is_directory(status)) {
                pending.push_back(entry->path());
                continue;
            }
            if (!fs::is_regular_file(status))
                continue;
            auto const size = entry->file_size(unreadable);
            if (!unreadable)
                total = saturating_add(total, size);
        }
    }
    return total;
}

AppResult<std::uint64_t> file_size_of(fs::path const& archive)
{
    std::error_code error;
    auto const size = fs::file_size(archive, error);
    if (error)
        return core::format_error(k7zUnreadable, archive.string(), error.message());
    return size;
}

// The tool writes the files itself, so the bytes below the target are
// measured while it runs and the tool is killed once they pass the limit or
// the sum the archive lists.
// (Extracting entry by entry through a pipe would decode a solid block again
// for every file.) A walk costs time in proportion to the files already out:
// after each one the watch waits four times as long as it took.
AppResult<child_process::Finished> run_within_limit(
    child_process::Command const& command, fs::path const& target, std::uint64_t declared, ExtractionLimits const& limits)
{
    using Clock = std::chrono::steady_clock;
    // Files already in the target are not charged to the archive: with 500 bytes before and 800
    // now, 300 count as written.
    auto const before = bytes_below(target);
    auto written = [&] {
        auto const now = bytes_below(target);
        // The sizes are unsigned, so a total that shrank has to count as zero instead of wrapping
        // to a huge number.
        return now > before ? now - before : 0;
    };
    // Starts as success and keeps the result of the latest walk, so the reason for stopping
    // outlives the watch.
    AppResult<void> within_limit;
    auto next_walk = Clock::now();
    child_process::Watch const watch {kWatchInterval, [&] {
                                          auto const start = Clock::now();
                                          // Calls that come before the next walk is due let the
                                          // tool run on without measuring.
                                          if (start < next_walk)
                                              return true;
                                          within_limit = check_written_size(written(), declared, limits);
                                          // A walk of 50 ms puts the next one at least 200 ms
                                          // later, which keeps walking to about a fifth of the
                                          // time at most.
                                          next_walk = Clock::now() + 4 * (Clock::now() - start);
                                          return within_limit.has_value();
                                      }};
    auto run = child_process::run(command, watch);
    if (!run)
        return core::format_error(k7zRunFailed, command.program.string(), run.error().message);
    // Looked at before the exit status: a killed tool also counts as failed, and that message
    // would hide the limit that was passed.
    TRY_VOID(within_limit);
    // What was written since the last walk.
    if (run->succeeded())
        TRY_VOID(check_written_size(written(), declared, limits));
    return run;
}

// Links the tool created must lead further down from their folder; any other
// is removed and the extraction fails.
AppResult<void> check_extracted_links(fs::path const& target, std::vector<fs::path> const& entries)
{
    for (auto const& relative : entries) {
        auto const path = target / relative;
        std::error_code error;
        // After a stopped run some listed entries may not exist; they are no links and are passed
        // over.
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            continue;
        auto const link_target = fs::read_symlink(path, error);
        // A link whose target cannot be read is treated like one that leads out.
        if (!error && is_descending_link_target(link_target.string()))
            continue;
        // Removes the link itself, not what it points to.
        fs::remove(path, error);
        return core::format_error(k7zUnsafeEntry, relative.string());
    }
    return {};
}

// The listing of a checked archive, refused when its sizes pass the limits.
AppResult<Listing> checked_listing(fs::path const& tool, fs::path const& archive, fs::path const& target, ExtractionLimits const& limits)
{
    // The tool runs in this folder. A bare name such as "pack.7z" has no parent path and is
    // refused, so callers need to pass a path with a folder.
    auto const folder = archive.parent_path();
    if (folder.empty())
        return core::format_error(k7zNoFolder, archive.string());
    auto const name = archive.filename();
    if (name.empty())
        return core::format_error(k7zNoFileName, archive.string());
    // `target` only appears in error messages here; listing writes nothing.
    auto listing = TRY(list_archive(tool, folder, name.string(), archive, target));
    // The archive's size on disk is the packed size for the ratio check.
    TRY_VOID(check_declared_size(listing.declared, TRY(file_size_of(archive)), limits));
    return listing;
}

// Runs the tool on a checked archive.
AppResult<void> unpack(fs::path const& tool, fs::path const& archive, fs::path const& target, ExtractionLimits const& limits)
{
    // Done before the target is created, so a refused archive leaves no new folder behind.
    auto const listing = TRY(checked_listing(tool, archive, target, limits));
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return core::format_error(k7zCreateTargetFailed, target.string(), error.message());

    auto const folder = archive.parent_path();
    auto const name = archive.filename();
    // The result is kept rather than returned at once, so that the link check below also runs
    // after a failure. "x" keeps the entries' folders and "-y" answers the tool's questions, as
    // nobody is there to do so.
    auto const run = run_within_limit(
        {tool, {"x", name.string(), output_option(folder, target), "-y", "-bb1", "-bd"}, folder}, target, listing.declared, limits);
    // Checked whatever the outcome, so that a stopped run leaves no link leading out either.
    auto links = check_extracted_links(target, listing.entries);
    // A failed or stopped run is reported ahead of a bad link, which is only returned when the
    // tool succeeded.
    if (!run)
        return std::unexpected(run.error());
    if (!run->succeeded())
        return core::app_error(format_7z_error(*run, archive, target));
    return links;
}

} // namespace

AppResult<void> validate_7z_archive(fs::path const& archive)
{
    std::error_code error;
    if (!fs::is_regular_file(archive, error))
        return core::format_error(k7zMissing, archive.string());
    auto const size = fs::file_size(archive, error);
    if (error)
        return core::format_error(k7zUnreadable, archive.string(), error.message());
    // Gives a cut-off download its own message with the size, instead of the signature error.
    if (size < kSignature.size())
        return core::format_error(k7zTooSmall, size, archive.string());
    int const descriptor = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return core::format_error(k7zOpenFailed, archive.string(), system_text(errno));
    std::array<unsigned char, kSignature.size()> head {};
    std::size_t filled = 0;
    int read_error = 0;
    // One read may return fewer bytes than asked for or be interrupted by a signal, so reading
    // goes on until the head is full.
    while (filled < head.size()) {
        auto const count = ::read(descriptor, head.data() + filled, head.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero means the file ended early, for example because it shrank after the size check;
        // read_error then stays 0 and selects the fixed text below.
        if (count <= 0) {
            read_error = count < 0 ? errno : 0;
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    if (filled < head.size())
        return core::format_error(
            k7zUnreadable, archive.string(), read_error != 0 ? system_text(read_error) : std::string("unexpected end of file"));
    if (head != kSignature)
        return core::format_error(k7zNotSevenZip, archive.string());
    return {};
}

// With the archive in "/data/dl", the target "/data/dl/out/a" gives "-oout/a" and "/data/dl"
// itself gives "-o.". The relative form works because the tool runs in the archive's folder.
std::string output_option(fs::path const& archive_folder, fs::path const& target)
{
    auto folder_part = archive_folder.begin();
    auto target_part = target.begin();
    // Comparing whole components keeps "/data/dl2" from counting as inside "/data/dl".
    while (folder_part != archive_folder.end() && target_part != target.end() && *folder_part == *target_part) {
        ++folder_part;
        ++target_part;
    }
    if (folder_part == archive_folder.end()) {
        fs::path rest;
        for (; target_part != target.end(); ++target_part)
            rest /= *target_part;
        return "-o" + (rest.empty() ? std::string(".") : rest.string());
    }
    std::error_code error;
    // The path must be absolute here, since the tool runs in another folder. canonical needs an
    // existing path, which unpack provides by creating the target first; otherwise the target is
    // used as given.
    auto resolved = fs::canonical(target, error);
    return "-o" + (error ? target : resolved).string();
}

// Prefers the tool's error output, then its normal output, then the exit code, with -1 when there
// is none.
std::string format_7z_error(child_process::Finished const& run, fs::path const& archive, fs::path const& target)
{
    auto detail = trimmed_text(run.standard_error);
    if (detail.empty())
        detail = trimmed_text(run.standard_output);
    if (detail.empty())
        detail = fmt::format(fmt::runtime(k7zExitCode), run.exit_code.value_or(-1));
    return fmt::format(fmt::runtime(k7zFailed), archive.string(), target.string(), detail);
}

AppResult<void> extract_7z_file(fs::path const& archive, fs::path const& target, ExtractionLimits const& limits)
{
    TRY_VOID(validate_7z_archive(archive));
    // Looked up after validation, so a damaged download is reported as such even where the tool is
    // absent.
    auto tool = find_tool();
    if (!tool)
        return core::format_error(k7zToolMissing, kSevenZipToolName);
    return unpack(*tool, archive, target, limits);
}

AppResult<void> extract_7z_file_with(fs::path const& tool, fs::path const& archive, fs::path const& target, ExtractionLimits const& limits)
{
    TRY_VOID(validate_7z_archive(archive));
    return unpack(tool, archive, target, limits);
}

AppResult<std::uint64_t> checked_expanded_size(fs::path const& archive, ExtractionLimits const& limits)
{
    TRY_VOID(validate_7z_archive(archive));
    auto tool = find_tool();
    if (!tool)
        return core::format_error(k7zToolMissing, kSevenZipToolName);
    // The archive's own folder stands in as the target, which checked_listing uses for messages
    // only.
    return TRY(checked_listing(*tool, archive, archive.parent_path(), limits)).declared;
}

} // namespace velmora::infra::seven_zip
