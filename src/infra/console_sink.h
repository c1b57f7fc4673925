#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

namespace velmora::infra::app_log {

// Writes as much of `text` to `descriptor` as it takes at once and returns
// how many bytes went out. Each write is preceded by poll(…, 0) and sized at
// most PIPE_BUF: a pipe that polls writable has a free page. Another writer
// of the same pipe can take that page between the two, so only a
// non-blocking descriptor never waits on a reader.
std::size_t write_without_waiting(int descriptor, std::string_view text);

// A descriptor of its own, non-blocking, for the pipe or terminal behind
// `descriptor`, or -1 (a regular file, a socket, or no /proc). O_NONBLOCK
// belongs to the open file description, which a dup() shares and which the
// parent and our other children hold too, so it is set on a new one opened
// through /proc/self/fd and never on `descriptor`.
int open_nonblocking_twin(int descriptor);

// The console mirror of the log. A line the console cannot take at once is
// dropped and counted, so a reader that stopped reading never stalls a thread
// that logs; a line cut short is ended before the next one is written.
class ConsoleSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit ConsoleSink(int descriptor);
    ~ConsoleSink() override;
    ConsoleSink(ConsoleSink const&) = delete;
    ConsoleSink& operator=(ConsoleSink const&) = delete;

    std::uint64_t dropped_lines() const { return m_dropped_lines.load(); }

protected:
    void sink_it_(spdlog::details::log_msg const& message) override;
    void flush_() override { }

private:
    int m_twin;
    int m_descriptor;
    bool m_line_cut = false;
    std::atomic<std::uint64_t> m_dropped_lines = 0;
};

} // namespace velmora::infra::app_log
