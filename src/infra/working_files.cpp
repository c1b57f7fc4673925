/*
 * Creates working files and folders under random names, holds an flock on each while it is in use,
 * and clears leftovers whose lock is free. The three factories share one pattern: make the entry,
 * lock it, check that the path still names the same inode, and try a new name if that fails.
 * HeldPath keeps the descriptor and the path together and deletes before it unlocks.
 * remove_abandoned filters directory entries through kind_of, then repeats the lock and inode
 * checks before it deletes.
 */
#include "infra/working_files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

#include "core/base/uuid.h"

namespace velmora::infra::working_files {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

// New names tried before creating one gives up: a name goes only to a clash
// or to a sweep that took it first.
constexpr int kNameAttempts = 16;
// 32 hexadecimal digits and four dashes.
constexpr std::size_t kUuidLength = 36;
constexpr std::string_view kPartMarker = ".part";
// mkdtemp needs a name ending in these six characters and overwrites them; kind_of relies on the
// length too.
constexpr std::string_view kPrivateFolderTemplate = "XXXXXX";

// Takes the number as an argument, so callers read errno before another call can change it.
std::unexpected<core::AppError> system_error(int error_number)
{
    return core::app_error(std::error_code(error_number, std::generic_category()).message());
}

// Dashes belong at 8, 13, 18 and 23. Upper-case digits are refused, so the names that are made
// must use lower case to be swept.
bool is_uuid(std::string_view text)
{
    if (text.size() != kUuidLength)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        bool const dash = index == 8 || index == 13 || index == 18 || index == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

bool is_alphanumeric(std::string_view text)
{
    for (char const c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    }
    return true;
}

enum class Kind { File, Folder };

// Judges by name alone; type, owner and lock are checked in remove_if_abandoned. The sweep does
// not open a name that gets no kind here, so a changed name format must be changed here as well.
std::optional<Kind> kind_of(std::string_view name)
{
    // Must stay equal to the text before the braces in kStripFramesFormat.
    constexpr std::string_view strip_prefix = ".strip_frames_";
    if (name.starts_with(strip_prefix))
        return is_uuid(name.substr(strip_prefix.size())) ? std::optional(Kind::Folder) : std::nullopt;
    if (name.starts_with(kRecognitionFolderPrefix)) {
        auto const random = name.substr(kRecognitionFolderPrefix.size());
        return random.size() == kPrivateFolderTemplate.size() && is_alphanumeric(random) ? std::optional(Kind::Folder) : std::nullopt;
    }
    // The shortest match has 1 + 36 + 5 = 42 characters; testing the size first keeps the later
    // substr calls within the name.
    if (name.size() < 1 + kUuidLength + kPartMarker.size() || name.front() != '.' || !is_uuid(name.substr(1, kUuidLength)))
        return std::nullopt;
    auto const rest = name.substr(1 + kUuidLength);
    if (!rest.starts_with(kPartMarker))
        return std::nullopt;
    auto const extension = rest.substr(kPartMarker.size());
    // After ".part" comes nothing or a dot: ".part" and ".part.mp4" match, ".partial" does not.
    return extension.empty() || extension.front() == '.' ? std::optional(Kind::File) : std::nullopt;
}

// Whether `descriptor`, open on `path`, could be locked and still is what
// `path` names: a sweep that came first has it, or has removed it.
bool lock_if_still_named(int descriptor, fs::path const& path)
{
    struct stat opened;
    struct stat named;
    // The lock comes before the comparison: once it is held, a sweep can no longer take the entry,
    // so a matching device and inode stay valid. LOCK_NB turns a lock held elsewhere into a
    // failure instead of a wait.
    return ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &opened) == 0 && ::lstat(path.c_str(), &named) == 0
        && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Opens and locks the folder just made at `path`; -1 when it was lost.
int lock_new_folder(fs::path const& path)
{
    // O_CLOEXEC keeps a program started by the job from inheriting the descriptor, which would
    // hold the lock beyond the job.
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor >= 0 && lock_if_still_named(descriptor, path))
        return descriptor;
    if (descriptor >= 0)
        ::close(descriptor);
    return -1;
}

// Removes `name` in `folder` when it is of `kind`, ours, not a link, and no
// job holds it.
void remove_if_abandoned(int folder, fs::path const& folder_path, char const* name, Kind kind)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO with a matching name; O_NOFOLLOW makes it
    // fail on a link.
    int const flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (kind == Kind::Folder ? O_DIRECTORY : 0);
    int const descriptor = ::openat(folder, name, flags);
    if (descriptor < 0)
        return;
    struct stat opened;
    struct stat named;
    // A live job holds the flock, so the attempt to lock fails and its entry stays. The last
    // comparison catches a name that was removed or reused between the open and the lock.
    bool const abandoned = ::fstat(descriptor, &opened) == 0 && opened.st_uid == ::geteuid()
        && (kind == Kind::File ? S_ISREG(opened.st_mode) : S_ISDIR(opened.st_mode)) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
        && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (abandoned && kind == Kind::File) {
        ::unlinkat(folder, name, 0);
    } else if (abandoned) {
        std::error_code error;
        fs::remove_all(folder_path / name, error);
    }
    ::close(descriptor);
}

} // namespace

HeldPath::HeldPath(int lock, fs::path path)
    : m_lock(lock)
    , m_path(std::move(path))
{
}

// The source keeps -1 and an empty path, so its destructor neither deletes nor closes what this
// object now owns.
HeldPath::HeldPath(HeldPath&& other) noexcept
    : m_lock(std::exchange(other.m_lock, -1))
    , m_path(std::exchange(other.m_path, {}))
{
}

HeldPath::~HeldPath() { remove_now(); }

void HeldPath::remove_now()
{
    // Deletes while the lock is still held, then closes the descriptor, which frees it. Clearing
    // both members makes a second call, such as the destructor's, do nothing.
    if (!m_path.empty()) {
        std::error_code error;
        fs::remove_all(m_path, error);
        m_path.clear();
    }
    if (m_lock >= 0)
        ::close(std::exchange(m_lock, -1));
}

AppResult<HeldPath> HeldPath::video_part(fs::path const& folder, std::string_view extension)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto path = folder / fmt::format(fmt::runtime(kVideoPartFormat), core::random_uuid_v4(), extension);
        // O_EXCL refuses an existing name, so another job's file is never opened; the umask
        // narrows 0666.
        int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0 && errno != EEXIST)
            return system_error(errno);
        // The name was taken: try another one.
        if (descriptor < 0)
            continue;
        if (lock_if_still_named(descriptor, path))
            return HeldPath(descriptor, std::move(path));
        ::close(descriptor);
    }
    return system_error(EEXIST);
}

AppResult<HeldPath> HeldPath::strip_frames(fs::path const& folder)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto path = folder / fmt::format(fmt::runtime(kStripFramesFormat), core::random_uuid_v4());
        if (::mkdir(path.c_str(), 0777) != 0) {
            if (errno != EEXIST)
                return system_error(errno);
            continue;
        }
        if (int const lock = lock_new_folder(path); lock >= 0)
            return HeldPath(lock, std::move(path));
    }
    return system_error(EEXIST);
}

AppResult<HeldPath> HeldPath::recognition_folder(fs::path const& parent)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        auto name = (parent / (std::string(kRecognitionFolderPrefix) + std::string(kPrivateFolderTemplate))).string();
        // mkdtemp writes the chosen name into the buffer and looks for a free one itself, so its
        // failure ends the loop at once; another round is needed just when the lock was lost.
        if (::mkdtemp(name.data()) == nullptr)
            return system_error(errno);
        fs::path path(name);
        if (int const lock = lock_new_folder(path); lock >= 0)
            return HeldPath(lock, std::move(path));
    }
    return system_error(EEXIST);
}

void remove_abandoned(fs::path const& folder)
{
    DIR* const listing = ::opendir(folder.c_str());
    // A folder that is missing or cannot be opened has nothing to sweep.
    if (listing == nullptr)
        return;
    while (dirent const* entry = ::readdir(listing)) {
        if (auto const kind = kind_of(entry->d_name))
            remove_if_abandoned(::dirfd(listing), folder, entry->d_name, *kind);
    }
    ::closedir(listing);
}

} // namespace velmora::infra::working_files
