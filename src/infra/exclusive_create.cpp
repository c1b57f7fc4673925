/*
 * Probes for names and creates folders and files exclusively, leaving it to the file system to
 * decide who gets a name when several callers try at once.
 */
#include "infra/exclusive_create.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::infra::exclusive_create {

namespace fs = std::filesystem;

bool path_exists(fs::path const& path)
{
    // False means only that `stat` failed: a dangling link counts as absent here, yet
    // `write_new_file` fails on it.
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

std::expected<NewFolder, std::error_code> create_new_folder(fs::path const& folder)
{
    std::error_code error;
    bool const created = fs::create_directory(folder, error);
    // An existing folder gives false without an error, while another kind of file may give
    // `file_exists`; both mean the name is taken.
    if (error == std::errc::file_exists || (!error && !created))
        return NewFolder::Taken;
    if (error)
        return std::unexpected(error);
    return NewFolder::Created;
}

std::expected<void, std::error_code> write_new_file(fs::path const& path, std::string_view bytes, mode_t mode)
{
    int const descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (descriptor < 0)
        return std::unexpected(std::error_code(errno, std::generic_category()));
    std::error_code error;
    // A write may take only part of the bytes, so the rest is offered again; an interrupted write
    // is repeated.
    while (!bytes.empty() && !error) {
        auto const written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno != EINTR)
            error = std::error_code(errno, std::generic_category());
        else if (written > 0)
            bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closing can report a late write failure; an earlier error is kept over it.
    if (::close(descriptor) != 0 && !error)
        error = std::error_code(errno, std::generic_category());
    if (!error)
        return {};
    ::unlink(path.c_str());
    return std::unexpected(error);
}

} // namespace velmora::infra::exclusive_create
