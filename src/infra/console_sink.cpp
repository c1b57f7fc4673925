/*
 * Mirrors formatted log lines to a console descriptor and drops what it cannot take at once. The
 * constructor prefers a non-blocking twin and falls back to the descriptor it was given. For each
 * message, the byte count from the poll-and-write loop tells whether the line went out, was lost
 * or was cut, and a cut carries over to the next message.
 */
#include "infra/console_sink.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::infra::app_log {

std::size_t write_without_waiting(int descriptor, std::string_view text)
{
    std::size_t written = 0;
    while (written < text.size()) {
        pollfd entry {descriptor, POLLOUT, 0};
        if (::poll(&entry, 1, 0) != 1 || (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) || !(entry.revents & POLLOUT))
            break;
        auto const chunk = std::min<std::size_t>(text.size() - written, PIPE_BUF);
        ssize_t const count = ::write(descriptor, text.data() + written, chunk);
        // A signal arrived before any byte went out, so the loop polls again; other errors end it
        // with the count so far.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    return written;
}

int open_nonblocking_twin(int descriptor)
{
    struct stat status { };
    if (::fstat(descriptor, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)))
        return -1;
    auto const path = "/proc/self/fd/" + std::to_string(descriptor);
    return ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

ConsoleSink::ConsoleSink(int descriptor)
    : m_twin(open_nonblocking_twin(descriptor))
    , m_descriptor(m_twin >= 0 ? m_twin : descriptor)
{
}

ConsoleSink::~ConsoleSink()
{
    if (m_twin >= 0)
        ::close(m_twin);
}

void ConsoleSink::sink_it_(spdlog::details::log_msg const& message)
{
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    std::string_view const line(formatted.data(), formatted.size());
    if (m_line_cut) {
        if (write_without_waiting(m_descriptor, "\n") != 1) {
            ++m_dropped_lines;
            return;
        }
        m_line_cut = false;
    }
    auto const written = write_without_waiting(m_descriptor, line);
    if (written == line.size())
        return;
    ++m_dropped_lines;
    // With a PIPE_BUF of 4096, a 6000-byte line goes out as 4096 and 1904 bytes; if the second
    // poll fails, the line is cut. With nothing written there is no line to end.
    m_line_cut = written > 0;
}

} // namespace velmora::infra::app_log
