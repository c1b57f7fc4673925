/*
 * Extracts zip archives, from a file or from memory, with libzip, and passes 7z archives on to
 * seven_zip. Both zip routes end in extract_entries, which checks the sum of the declared sizes
 * before it creates anything and then counts the bytes really unpacked in one Expansion shared by
 * the entries. Entries for which enclosed_name gives no path, or whose path passes through a link,
 * are skipped, while read, write and limit errors end the extraction. What was extracted by then
 * stays in the target. checked_expanded_size runs the same declared-size check without extracting.
 */
#include "infra/archive/archive.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>
#include <zip.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/archive/archive_texts.h"
#include "infra/archive/enclosed_path.h"
#include "infra/archive/seven_zip.h"
#include "infra/atomic_file.h"

namespace velmora::infra::archive {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

constexpr std::size_t kCopyBufferSize = 64 * 1024;
// Longer link targets are not links a bundle needs.
constexpr zip_uint64_t kMaxLinkTargetSize = 4096;

std::string system_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

std::string zip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryHandle = std::unique_ptr<zip_file_t, EntryCloser>;

// The entry's POSIX mode when the archive was made on a Unix system.
std::optional<mode_t> unix_mode_of(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 || system != ZIP_OPSYS_UNIX)
        return std::nullopt;
    // Unix archivers keep st_mode in the upper 16 bits: 0x81ED0000 gives 0x81ED, octal 100755, a
    // regular file with rwxr-xr-x.
    auto const mode = static_cast<mode_t>(attributes >> 16);
    if (mode == 0)
        return std::nullopt;
    return mode;
}

AppResult<void> create_folders(fs::path const& folder, std::string_view format)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return core::format_error(format, folder.string(), error.message());
    return {};
}

// Removes a link or file at `path` so that a new one is created in its place
// rather than written through.
void unlink_if_not_folder(fs::path const& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a link to a folder or to nothing is removed as
    // well.
    auto const status = fs::symlink_status(path, error);
    if (!error && fs::exists(status) && !fs::is_directory(status))
        fs::remove(path, error);
}

// The bytes written so far against the limits and the declared sum.
struct Expansion {
    ExtractionLimits const& limits;
    std::uint64_t declared;
    std::uint64_t written = 0;

    // Callers add bytes before writing them out, so the chunk that breaks a limit never reaches
    // the disk.
    AppResult<void> add(std::uint64_t bytes)
    {
        written = saturating_add(written, bytes);
        return check_written_size(written, declared, limits);
    }
};

// A link entry: created only when its target stays below its own folder.
AppResult<void> extract_link(zip_file_t* entry, zip_uint64_t size, fs::path const& destination, Expansion& expansion)
{
    // A zip keeps a link's target as the entry's content, so size is the length of that text. An
    // empty, overlong or non-descending target skips the link without an error, and extraction
    // goes on with the next entry.
    if (size == 0 || size > kMaxLinkTargetSize)
        return {};
    std::string target(size, '\0');
    if (zip_fread(entry, target.data(), size) != static_cast<zip_int64_t>(size))
        return core::format_error(kExtractFailed, destination.string(), zip_file_strerror(entry));
    TRY_VOID(expansion.add(size));
    if (!is_descending_link_target(target))
        return {};
    TRY_VOID(create_folders(destination.parent_path(), kCreateParentDirFailed));
    unlink_if_not_folder(destination);
    std::error_code error;
    fs::create_symlink(target, destination, error);
    if (error)
        return core::format_error(kCreateFileFailed, destination.string(), error.message());
    return {};
}

// Stops before the chunk that would take the entry past its declared size, or
// the archive past its limits: a deflated entry can expand far beyond what
// its headers say.
AppResult<void> extract_file(
    zip_file_t* entry, zip_stat_t const& stat, fs::path const& destination, std::optional<mode_t> mode, Expansion& expansion)
{
    TRY_VOID(create_folders(destination.parent_path(), kCreateParentDirFailed));
    unlink_if_not_folder(destination);
    // O_NOFOLLOW makes the open fail if a link stands at the path again after the unlink. The 0666
    // is narrowed by the umask and stays in force when the entry has no Unix mode.
    int const descriptor = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return core::format_error(kCreateFileFailed, destination.string(), system_text(errno));
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer {descriptor};

    std::array<char, kCopyBufferSize> buffer {};
    std::uint64_t entry_written = 0;
    while (true) {
        auto const count = zip_fread(entry, buffer.data(), buffer.size());
        if (count < 0)
            return core::format_error(kExtractFailed, destination.string(), zip_file_strerror(entry));
        if (count == 0)
            break;
        entry_written = saturating_add(entry_written, static_cast<std::uint64_t>(count));
        // Reaching the declared size exactly is allowed. With 100000 bytes declared, chunks of
        // 65536 and 34464 pass, and one byte more is refused before it is written. An entry
        // without a declared size is held only by the archive's limits.
        if ((stat.valid & ZIP_STAT_SIZE) != 0 && entry_written > stat.size)
            return core::format_error(kEntryOverDeclared, stat.name, stat.size);
        TRY_VOID(expansion.add(static_cast<std::uint64_t>(count)));
        std::size_t written = 0;
        // write may take only part of the chunk or be interrupted by a signal, so the loop goes on
        // from where it stopped.
        while (written < static_cast<std::size_t>(count)) {
            auto const result = ::write(descriptor, buffer.data() + written, static_cast<std::size_t>(count) - written);
            if (result < 0 && errno == EINTR)
                continue;
            if (result < 0)
                return core::format_error(kExtractFailed, destination.string(), system_text(errno));
            written += static_cast<std::size_t>(result);
        }
    }
    // The stored permission bits, so an interpreter stays executable; never
    // set-user-id, set-group-id or sticky.
    if (mode && ::fchmod(descriptor, *mode & 0777) != 0)
        return core::format_error(kExtractFailed, destination.string(), system_text(errno));
    return {};
}

// The sum of the sizes the entries declare.
AppResult<std::uint64_t> declared_size(zip_t* archive)
{
    std::uint64_t total = 0;
    auto const count = zip_get_num_entries(archive, 0);
    for (zip_int64_t number = 0; number < count; ++number) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(number), 0, &stat) != 0)
            return core::format_error(kZipEntryReadFailed, number, zip_strerror(archive));
        // Entries without a size add nothing here; their bytes are met only by the running count
        // in Expansion.
        if ((stat.valid & ZIP_STAT_SIZE) != 0)
            total = saturating_add(total, stat.size);
    }
    return total;
}

// `packed` is the archive's own size.
AppResult<void> extract_entries(zip_t* archive, std::uint64_t packed, fs::path const& target, ExtractionLimits const& limits)
{
    auto const declared = TRY(declared_size(archive));
    // Comes before the target is created, so an archive refused for its declared sizes leaves no
    // folder behind.
    TRY_VOID(check_declared_size(declared, packed, limits));
    TRY_VOID(create_folders(target, kCreateExtractDirFailed));
    // One count for the whole archive, so that many small entries add up against the same limits.
    Expansion expansion {limits, declared};
    auto const count = zip_get_num_entries(archive, 0);
    for (zip_int64_t number = 0; number < count; ++number) {
        auto const index = static_cast<zip_uint64_t>(number);
        EntryHandle entry(zip_fopen_index(archive, index, 0));
        if (!entry)
            return core::format_error(kZipEntryReadFailed, number, zip_strerror(archive));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || stat.name == nullptr)
            return core::format_error(kZipEntryReadFailed, number, zip_strerror(archive));

        std::string_view const name(stat.name);
        auto relative = enclosed_name(name);
        // Asked anew for each entry, because extract_link may have put a link into the target
        // earlier in this loop.
        if (!relative || passes_through_link(target, *relative))
            continue;
        auto const destination = target / *relative;
        // A name ending in either separator marks a folder; its stored mode is not applied.
        if (name.ends_with('/') || name.ends_with('\\')) {
            TRY_VOID(create_folders(destination, kCreateDirFailed));
            continue;
        }
        auto const mode = unix_mode_of(archive, index);
        // Links have to be picked out before extract_file, which would write the target text into
        // a regular file.
        if (mode && S_ISLNK(*mode)) {
            TRY_VOID(extract_link(entry.get(), stat.size, destination, expansion));
            continue;
        }
        TRY_VOID(extract_file(entry.get(), stat, destination, mode, expansion));
    }
    return {};
}

struct OpenedZip {
    ArchiveHandle archive;
    std::uint64_t packed;
};

AppResult<OpenedZip> open_zip_file(fs::path const& archive_path)
{
    int const descriptor = ::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return core::format_error(kZipOpenFailed, archive_path.string(), system_text(errno));
    struct stat status { };
    // The size comes from the descriptor that libzip will read, so both concern the same file even
    // if the path is replaced meanwhile.
    if (::fstat(descriptor, &status) != 0) {
        // close may overwrite errno, so the reason is saved first.
        int const saved = errno;
        ::close(descriptor);
        return core::format_error(kZipOpenFailed, archive_path.string(), system_text(saved));
    }
    int error_code = 0;
    // On success libzip takes over the descriptor and it must not be closed here; on failure it
    // still belongs to this function.
    ArchiveHandle archive(zip_fdopen(descriptor, ZIP_RDONLY, &error_code));
    if (!archive) {
        ::close(descriptor);
        return core::format_error(kZipReadFailed, archive_path.string(), zip_error_text(error_code));
    }
    return OpenedZip {std::move(archive), static_cast<std::uint64_t>(status.st_size)};
}

AppResult<void> extract_zip_file(fs::path const& archive_path, fs::path const& target, ExtractionLimits const& limits)
{
    auto const opened = TRY(open_zip_file(archive_path));
    return extract_entries(opened.archive.get(), opened.packed, target, limits);
}

AppResult<void> extract_zip_bytes(std::string_view bytes, fs::path const& target, ExtractionLimits const& limits)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads bytes in place, so they must stay valid
    // until the archive is closed at the end of this function.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return core::format_error(kZipOpenBytesFailed, text);
    }
    // The archive owns the source once it is open; after a failure the source is still this
    // function's to free.
    ArchiveHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        zip_source_free(source);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return core::format_error(kZipOpenBytesFailed, text);
    }
    zip_error_fini(&error);
    return extract_entries(archive.get(), bytes.size(), target, limits);
}

std::string random_uuid()
{
    std::random_device device;
    std::array<unsigned char, 16> bytes {};
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(device());
    // Sets the version 4 and variant bits of a random UUID: a byte 6 of 0xAB becomes 0x4B, and a
    // byte 8 of 0xFF becomes 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10)
            text += '-';
        text += fmt::format("{:02x}", bytes[index]);
    }
    return text;
}

// extract_7z_file takes a path, so the bytes go through a file in a temporary folder, whose random
// name keeps parallel calls apart.
AppResult<void> extract_7z_bytes(std::string_view bytes, fs::path const& target, ExtractionLimits const& limits)
{
    std::error_code error;
    auto const temporary = fs::temp_directory_path(error) / (std::string(kTempFolderPrefix) + random_uuid());
    if (!error)
        fs::create_directories(temporary, error);
    if (error)
        return core::format_error(kTempDirFailed, error.message());
    // The lambda gathers the exits so that the folder is removed after success and failure alike.
    // The result is settled before the clean-up, whose own error is ignored.
    auto result = [&]() -> AppResult<void> {
        auto const archive_path = temporary / kTempArchiveName;
        if (auto written = atomic_file::write_file(archive_path, bytes); !written)
            return core::format_error(kTempArchiveWriteFailed, written.error().message);
        return seven_zip::extract_7z_file(archive_path, target, limits);
    }();
    fs::remove_all(temporary, error);
    return result;
}

bool extension_is(fs::path const& path, std::string_view wanted)
{
    // extension() keeps the dot: "pack.ZIP" gives ".ZIP", and "ZIP" without the dot matches "zip".
    // The empty check also keeps substr(1) within range.
    auto const extension = path.extension().string();
    if (extension.empty() || !core::is_valid_utf8(extension))
        return false;
    return core::equals_ignoring_ascii_case(std::string_view(extension).substr(1), wanted);
}

} // namespace

// The extension of the name alone picks the reader; the content is not looked at to choose.
AppResult<void> extract_archive_file(fs::path const& archive, fs::path const& target, ExtractionLimits const& limits)
{
    if (extension_is(archive, "zip"))
        return extract_zip_file(archive, target, limits);
    if (extension_is(archive, "7z"))
        return seven_zip::extract_7z_file(archive, target, limits);
    return core::format_error(kUnsupportedFormat, archive.string());
}

AppResult<void> extract_archive_bytes(std::string_view bytes, ArchiveFormat format, fs::path const& target, ExtractionLimits const& limits)
{
    if (format == ArchiveFormat::Zip)
        return extract_zip_bytes(bytes, target, limits);
    return extract_7z_bytes(bytes, target, limits);
}

AppResult<std::uint64_t> checked_expanded_size(fs::path const& archive, ExtractionLimits const& limits)
{
    if (extension_is(archive, "7z"))
        return seven_zip::checked_expanded_size(archive, limits);
    if (!extension_is(archive, "zip"))
        return core::format_error(kUnsupportedFormat, archive.string());
    auto const opened = TRY(open_zip_file(archive));
    auto const expanded = TRY(declared_size(opened.archive.get()));
    TRY_VOID(check_declared_size(expanded, opened.packed, limits));
    return expanded;
}

// The query is cut off first, so "tool.7z?name=a.zip" gives "7z". Any other ending, or none, gives
// "zip".
std::string download_archive_extension_from_url(std::string_view url)
{
    auto const path = url.substr(0, url.find('?'));
    return extension_is(fs::path(std::string(path)), "7z") ? "7z" : "zip";
}

} // namespace velmora::infra::archive
