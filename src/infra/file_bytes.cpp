#include "infra/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace velmora::infra {

core::AppResult<std::string> read_file_bytes(std::filesystem::path const& path)
{
    int const descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return core::app_error(std::strerror(errno));
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        ssize_t const count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            int const error = errno;
            ::close(descriptor);
            return core::app_error(std::strerror(error));
        }
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    ::close(descriptor);
    return bytes;
}

} // namespace velmora::infra
