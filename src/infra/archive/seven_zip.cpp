#include "infra/archive/seven_zip.h"

#include <array>
#include <cerrno>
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

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

// Set by the first lookup that finds the tool; a failed lookup looks again.
std::mutex g_tool_mutex;
std::optional<fs::path> g_tool_path;

std::optional<fs::path> find_tool()
{
    std::lock_guard lock(g_tool_mutex);
    if (g_tool_path)
        return g_tool_path;
    auto executable = config::current_executable_path();
    if (!executable)
        return std::nullopt;
    std::error_code error;
    auto resolved = fs::canonical(*executable, error);
    auto const candidate = (error ? *executable : resolved).parent_path() / kSevenZipToolName;
    if (!fs::is_regular_file(candidate, error))
        return std::nullopt;
    g_tool_path = candidate;
    return candidate;
}

std::string trimmed_text(std::string const& bytes) { return std::string(core::trim_unicode(core::to_valid_utf8(bytes))); }

// Every path the archive lists; an error names the first one that would leave
// the target folder.
AppResult<std::vector<fs::path>> listed_entries(
    fs::path const& tool, fs::path const& folder, std::string const& name, fs::path const& archive, fs::path const& target)
{
    auto listed = child_process::run({tool, {"l", "-slt", "-ba", name}, folder});
    if (!listed)
        return core::format_error(k7zRunFailed, tool.string(), listed.error().message);
    if (!listed->succeeded())
        return core::app_error(format_7z_error(*listed, archive, target));
    std::vector<fs::path> entries;
    for (auto line : core::split_lines(listed->standard_output)) {
        if (!line.starts_with(kListedPathPrefix))
            continue;
        auto const path = line.substr(kListedPathPrefix.size());
        auto relative = enclosed_name(path);
        if (!relative)
            return core::format_error(k7zUnsafeEntry, path);
        entries.push_back(*relative);
    }
    return entries;
}

// Links the tool created must lead further down from their folder; any other
// is removed and the extraction fails.
AppResult<void> check_extracted_links(fs::path const& target, std::vector<fs::path> const& entries)
{
    for (auto const& relative : entries) {
        auto const path = target / relative;
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error)))
            continue;
        auto const link_target = fs::read_symlink(path, error);
        if (!error && is_descending_link_target(link_target.string()))
            continue;
        fs::remove(path, error);
        return core::format_error(k7zUnsafeEntry, relative.string());
    }
    return {};
}

// Runs the tool on a checked archive.
AppResult<void> unpack(fs::path const& tool, fs::path const& archive, fs::path const& target)
{
    auto const folder = archive.parent_path();
    if (folder.empty())
        return core::format_error(k7zNoFolder, archive.string());
    auto const name = archive.filename();
    if (name.empty())
        return core::format_error(k7zNoFileName, archive.string());
    std::error_code error;
    fs::create_directories(target, error);
    if (error)
        return core::format_error(k7zCreateTargetFailed, target.string(), error.message());

    auto const entries = TRY(listed_entries(tool, folder, name.string(), archive, target));
    auto run = child_process::run({tool, {"x", name.string(), output_option(folder, target), "-y", "-bb1", "-bd"}, folder});
    if (!run)
        return core::format_error(k7zRunFailed, tool.string(), run.error().message);
    if (!run->succeeded())
        return core::app_error(format_7z_error(*run, archive, target));
    return check_extracted_links(target, entries);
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
    if (size < kSignature.size())
        return core::format_error(k7zTooSmall, size, archive.string());
    int const descriptor = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return core::format_error(k7zOpenFailed, archive.string(), system_text(errno));
    std::array<unsigned char, kSignature.size()> head {};
    std::size_t filled = 0;
    int read_error = 0;
    while (filled < head.size()) {
        auto const count = ::read(descriptor, head.data() + filled, head.size() - filled);
        if (count < 0 && errno == EINTR)
            continue;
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

std::string output_option(fs::path const& archive_folder, fs::path const& target)
{
    auto folder_part = archive_folder.begin();
    auto target_part = target.begin();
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
    auto resolved = fs::canonical(target, error);
    return "-o" + (error ? target : resolved).string();
}

std::string format_7z_error(child_process::Finished const& run, fs::path const& archive, fs::path const& target)
{
    auto detail = trimmed_text(run.standard_error);
    if (detail.empty())
        detail = trimmed_text(run.standard_output);
    if (detail.empty())
        detail = fmt::format(fmt::runtime(k7zExitCode), run.exit_code.value_or(-1));
    return fmt::format(fmt::runtime(k7zFailed), archive.string(), target.string(), detail);
}

AppResult<void> extract_7z_file(fs::path const& archive, fs::path const& target)
{
    TRY_VOID(validate_7z_archive(archive));
    auto tool = find_tool();
    if (!tool)
        return core::format_error(k7zToolMissing, kSevenZipToolName);
    return unpack(*tool, archive, target);
}

AppResult<void> extract_7z_file_with(fs::path const& tool, fs::path const& archive, fs::path const& target)
{
    TRY_VOID(validate_7z_archive(archive));
    return unpack(tool, archive, target);
}

} // namespace velmora::infra::seven_zip
