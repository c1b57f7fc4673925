#include "infra/exclusive_create.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::infra::exclusive_create {

namespace fs = std::filesystem;

namespace {

// Writes every byte, resuming after interruptions and short writes.
bool write_all(int descriptor, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool path_exists(fs::path const& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

std::expected<NewFolder, std::error_code> create_new_folder(fs::path const& folder)
{
    std::error_code error;
    bool const created = fs::create_directory(folder, error);
    if (error == std::errc::file_exists || (!error && !created))
        return NewFolder::Taken;
    if (error)
        return std::unexpected(error);
    return NewFolder::Created;
}

std::expected<NewFile, std::error_code> copy_to_new_file(fs::path const& source, fs::path const& target)
{
    auto const last_error = [] { return std::error_code(errno, std::generic_category()); };
    int const input = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return std::unexpected(last_error());
    int const output = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (output < 0) {
        auto const error = last_error();
        ::close(input);
        if (error == std::errc::file_exists)
            return NewFile::Taken;
        return std::unexpected(error);
    }
    std::error_code error;
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto const count = ::read(input, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            error = last_error();
            break;
        }
        if (count == 0)
            break;
        if (!write_all(output, std::string_view(buffer.data(), static_cast<std::size_t>(count)))) {
            error = last_error();
            break;
        }
    }
    ::close(input);
    if (::close(output) != 0 && !error)
        error = last_error();
    if (error) {
        ::unlink(target.c_str());
        return std::unexpected(error);
    }
    return NewFile::Created;
}

} // namespace velmora::infra::exclusive_create
