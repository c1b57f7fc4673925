/*
 * Writes files under a temporary name and renames them into place once complete, so a reader of
 * the final name does not see half-written content. A PendingFile is created in a folder, filled,
 * finished by flushing and closing, then placed by replacing or only if the name is free. Until it
 * is placed it owns its temporary file and deletes it when destroyed. Leftovers of writers that
 * died are swept separately, told from live ones by name pattern and file lock.
 */
#include "infra/atomic_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

namespace velmora::infra::atomic_file {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

constexpr int kNameAttempts = 100;
constexpr std::string_view kTemporaryNamePrefix = ".velmora-";
constexpr std::string_view kTemporaryNameSuffix = ".part";
// Has to agree with the prefix, suffix and digit count around it, or the sweep no longer
// recognises the names. Token 255 gives ".velmora-00000000000000ff.part".
constexpr std::string_view kTemporaryNameFormat = ".velmora-{:016x}.part";
constexpr std::size_t kTemporaryTokenDigits = 16;
constexpr std::size_t kCopyBlockSize = 64 * 1024;

std::unexpected<core::AppError> system_error(int error_number)
{
    return core::app_error(std::error_code(error_number, std::generic_category()).message());
}

std::uint64_t random_token()
{
    // One generator per thread needs no lock. A repeated token does no harm, as create_in opens
    // with O_EXCL and tries another.
    thread_local std::mt19937_64 generator {std::random_device {}()};
    return generator();
}

// Gives the file its final name without ever replacing one, for file systems
// whose rename cannot refuse to replace: the name is claimed first, empty.
AppResult<PendingFile::Placement> place_by_claiming(fs::path const& from, fs::path const& to)
{
    // O_EXCL makes the test and the creation one step, so of two writers only one gets the name.
    int const claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        if (errno == EEXIST)
            return PendingFile::Placement::NameTaken;
        return system_error(errno);
    }
    ::close(claim);
    // Replaces the empty file just claimed. Until then others can see the name with no content.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // Saved because the unlink that gives the claim back may overwrite errno.
        int const error_number = errno;
        ::unlink(to.c_str());
        return system_error(error_number);
    }
    return PendingFile::Placement::Placed;
}

// Exactly the names `create_in` gives, so that no file of another kind goes.
bool is_temporary_name(std::string_view name)
{
    if (name.size() != kTemporaryNamePrefix.size() + kTemporaryTokenDigits + kTemporaryNameSuffix.size()
        || !name.starts_with(kTemporaryNamePrefix) || !name.ends_with(kTemporaryNameSuffix))
        return false;
    auto const token = name.substr(kTemporaryNamePrefix.size(), kTemporaryTokenDigits);
    // Lowercase only, as the name format writes its digits.
    return std::ranges::all_of(token, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Unlinks `name` in `folder` when it is a regular file, not a link, whose
// writer is gone: a live writer holds the lock `create_in` takes.
void remove_if_abandoned(int folder, char const* name)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a pipe of that name from blocking the open.
    int const descriptor = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat opened;
    struct stat named;
    // The order matters: once the lock is held, the name is looked up again and must still mean
    // the same device and inode, because the file may have been renamed and the name reused since
    // the open.
    if (::fstat(descriptor, &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        ::unlinkat(folder, name, 0);
    ::close(descriptor);
}

} // namespace

PendingFile::PendingFile(int descriptor, fs::path temporary_path)
    : m_descriptor(descriptor)
    , m_temporary_path(std::move(temporary_path))
{
}

// The source is left with descriptor -1 and an empty path, so its destructor neither closes nor
// deletes what now belongs here.
PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_finished(other.m_finished)
    , m_size(other.m_size)
    , m_temporary_path(std::exchange(other.m_temporary_path, {}))
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    // Without this test, moving an object onto itself would delete its own file.
    if (this != &other) {
        discard();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_finished = other.m_finished;
        m_size = other.m_size;
        m_temporary_path = std::exchange(other.m_temporary_path, {});
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    // An empty path means the file was placed or moved away, so nothing is deleted. Clearing both
    // fields makes a second call harmless.
    if (!m_temporary_path.empty())
        ::unlink(m_temporary_path.c_str());
    m_temporary_path.clear();
}

AppResult<PendingFile> PendingFile::create_in(fs::path const& folder)
{
    // write_file passes an empty folder for a bare name such as "notes.txt". Keeping the temporary
    // in the final file's folder lets the rename stay within one file system.
    fs::path const base = folder.empty() ? fs::path(".") : folder;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path candidate = base / fmt::format(fmt::runtime(kTemporaryNameFormat), random_token());
        int const descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            return system_error(errno);
        if (descriptor < 0)
            continue;
        // Held while the file is written, so that a sweep of leftovers leaves
        // it alone. A file a sweep holds already is the sweep's to remove.
        if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(descriptor);
            continue;
        }
        // Also reached when flock fails for a reason other than a held lock, such as a file system
        // without locks; the file is then written unlocked.
        return PendingFile(descriptor, std::move(candidate));
    }
    return system_error(EEXIST);
}

AppResult<void> PendingFile::write(std::string_view bytes)
{
    // The descriptor is also -1 after finish, so nothing can be added to a finished file.
    if (m_descriptor < 0)
        return system_error(EBADF);
    while (!bytes.empty()) {
        ssize_t const written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        // A write may take only part of the bytes; the rest goes out in the next round. m_size
        // counts what was accepted, even if a later round fails.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        m_size += static_cast<std::uint64_t>(written);
    }
    return {};
}

AppResult<void> PendingFile::append_file(fs::path const& source)
{
    // Not blocking on a pipe's open; only a regular file has an end to copy up to.
    int const input = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (input < 0)
        return system_error(errno);
    struct stat status;
    // Carries the first error to the end instead of returning early, so that the input is closed
    // on every path. The copy loop does not start when it already holds one.
    AppResult<void> copied;
    if (::fstat(input, &status) != 0)
        copied = system_error(errno);
    else if (!S_ISREG(status.st_mode))
        copied = system_error(EINVAL);
    std::array<char, kCopyBlockSize> buffer;
    while (copied) {
        auto const count = ::read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            copied = system_error(errno);
        if (count <= 0)
            break;
        copied = write(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    }
    ::close(input);
    return copied;
}

AppResult<void> PendingFile::finish()
{
    if (m_finished)
        return {};
    if (m_descriptor < 0)
        return system_error(EBADF);
    // Flushed before any rename, so that a crash does not leave the final name on content that
    // never reached the disk.
    if (::fsync(m_descriptor) != 0)
        return system_error(errno);
    // Given up before the close, so discard cannot close the same number again if close fails.
    // m_finished then stays false, and a later finish or replace reports EBADF.
    int const descriptor = std::exchange(m_descriptor, -1);
    if (::close(descriptor) != 0)
        return system_error(errno);
    m_finished = true;
    return {};
}

AppResult<void> PendingFile::replace(fs::path const& final_path)
{
    TRY_VOID(finish());
    if (::rename(m_temporary_path.c_str(), final_path.c_str()) != 0)
        return system_error(errno);
    // The temporary name no longer exists, so the destructor must not try to delete it. After a
    // failed rename the path stays and the file is cleaned up.
    m_temporary_path.clear();
    return {};
}

AppResult<PendingFile::Placement> PendingFile::place_if_free(fs::path const& final_path)
{
    TRY_VOID(finish());
    auto const placement = TRY(rename_if_free(m_temporary_path, final_path));
    // With NameTaken the temporary stays, so the caller can try another name; finish then returns
    // at once.
    if (placement == Placement::Placed)
        m_temporary_path.clear();
    return placement;
}

AppResult<PendingFile::Placement> rename_if_free(fs::path const& from, fs::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return PendingFile::Placement::Placed;
    if (errno == EEXIST)
        return PendingFile::Placement::NameTaken;
    // These errors mean that the kernel or file system lacks this kind of rename, which calls for
    // the fallback; others are real failures.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return system_error(errno);
    return place_by_claiming(from, to);
}

AppResult<void> write_file(fs::path const& path, std::string_view bytes)
{
    // If a later step fails, the destructor deletes the temporary and the old file at `path` is
    // left as it was.
    auto pending = TRY(PendingFile::create_in(path.parent_path()));
    TRY_VOID(pending.write(bytes));
    return pending.replace(path);
}

void remove_leftover_temporaries(fs::path const& folder)
{
    DIR* const listing = ::opendir(folder.c_str());
    if (listing == nullptr)
        return;
    while (dirent const* entry = ::readdir(listing)) {
        // Names are resolved against the open folder itself, so renaming the folder meanwhile does
        // not redirect the deletion.
        if (is_temporary_name(entry->d_name))
            remove_if_abandoned(::dirfd(listing), entry->d_name);
    }
    ::closedir(listing);
}

} // namespace velmora::infra::atomic_file
