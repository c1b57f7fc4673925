#include "infra/file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/error_format.h"

namespace velmora::infra {

namespace {

struct Descriptor {
    int value;
    ~Descriptor() { ::close(value); }
};

// Reads to the end, or until more than `max_bytes` arrived; `bytes` then
// holds more than `max_bytes`.
core::AppResult<std::string> read_to_end(int descriptor, std::uint64_t max_bytes)
{
    std::string bytes;
    char buffer[1 << 16];
    while (bytes.size() <= max_bytes) {
        ssize_t const count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return core::app_error(std::strerror(errno));
        if (count == 0)
            break;
        bytes.append(buffer, static_cast<size_t>(count));
    }
    return bytes;
}

} // namespace

core::AppResult<std::string> read_file_bytes(std::filesystem::path const& path)
{
    Descriptor const descriptor {::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (descriptor.value < 0)
        return core::app_error(std::strerror(errno));
    return read_to_end(descriptor.value, std::numeric_limits<std::uint64_t>::max());
}

core::AppResult<std::string> read_regular_file_bytes(std::filesystem::path const& path, std::uint64_t max_bytes)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    Descriptor const descriptor {::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (descriptor.value < 0)
        return core::app_error(std::strerror(errno));
    struct stat status { };
    if (::fstat(descriptor.value, &status) != 0)
        return core::app_error(std::strerror(errno));
    // A folder reads as the system says when it is read.
    if (S_ISDIR(status.st_mode))
        return core::app_error(std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode))
        return core::app_error(std::string(kNotARegularFile));
    auto const size = static_cast<std::uint64_t>(status.st_size);
    if (size > max_bytes)
        return core::format_error(kFileOverLimit, size, max_bytes);
    auto bytes = TRY(read_to_end(descriptor.value, max_bytes));
    // The file grew while it was read.
    if (bytes.size() > max_bytes)
        return core::format_error(kFileOverLimit, bytes.size(), max_bytes);
    return bytes;
}

} // namespace velmora::infra
