/*
 * Checks that logging to a console nobody reads drops lines instead of holding up the caller, and
 * that output goes on properly once there is room. A pipe takes the place of the console, with a
 * blocking write end that the sink gets and a read end that the test drains when it chooses.
 * Logging runs on a second thread, so a sink that waits shows up as a timeout and not as a hung
 * test.
 */
#include "infra/console_sink.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include <spdlog/logger.h>

using velmora::infra::app_log::ConsoleSink;
using velmora::infra::app_log::open_nonblocking_twin;
using namespace std::chrono_literals;

namespace {

// A pipe nobody reads until the test says so. Its write end blocks, as an
// inherited standard output does.
class UnreadPipe {
public:
    UnreadPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        m_read_end = ends[0];
        m_write_end = ends[1];
        // Only the read end stops blocking, which lets read_all return when the pipe is empty. The
        // two ends have separate flags, so the write end still blocks.
        fcntl(m_read_end, F_SETFL, O_NONBLOCK);
    }
    ~UnreadPipe()
    {
        close(m_read_end);
        close(m_write_end);
    }
    // A copy would close the same two descriptors a second time.
    UnreadPipe(UnreadPipe const&) = delete;
    UnreadPipe& operator=(UnreadPipe const&) = delete;

    int write_end() const { return m_write_end; }

    void fill()
    {
        // The write that finds the pipe full has to fail rather than wait, or the loop would not
        // end. Clearing the flags afterwards gives the sink a blocking descriptor again.
        fcntl(m_write_end, F_SETFL, O_NONBLOCK);
        std::string const block(4096, 'x');
        while (write(m_write_end, block.data(), block.size()) > 0) { }
        fcntl(m_write_end, F_SETFL, 0);
    }

    // Everything written so far.
    std::string read_all()
    {
        std::string text;
        char buffer[65536];
        // The write end stays open, so an empty pipe gives -1 here and not an end of file; either
        // one ends the loop.
        for (ssize_t count; (count = read(m_read_end, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(count));
        return text;
    }

private:
    int m_read_end = -1;
    int m_write_end = -1;
};

struct ConsoleLogger {
    // Members are initialised in the order of their declaration, so sink must stay above logger,
    // which is built from it. The pattern "%v" prints the message alone, which allows exact
    // comparisons.
    explicit ConsoleLogger(int descriptor)
        : sink(std::make_shared<ConsoleSink>(descriptor))
        , logger("console", sink)
    {
        logger.set_pattern("%v");
    }
    // Kept beside the logger because the tests ask the concrete sink for its count of dropped
    // lines.
    std::shared_ptr<ConsoleSink> sink;
    spdlog::logger logger;
};

} // namespace

TEST(ConsoleSink, a_full_console_drops_lines_instead_of_waiting_and_takes_them_again_once_read)
{
    UnreadPipe console;
    console.fill();
    ConsoleLogger log(console.write_end());

    auto logged = std::async(std::launch::async, [&] {
        for (int index = 0; index < 200; ++index)
            log.logger.info("record {}", index);
    });
    // Taken before anything is drained: the loop below would let a waiting sink finish too, and
    // the difference would be lost.
    bool const finished = logged.wait_for(10s) == std::future_status::ready;
    // A sink that waits for a reader gets one here, so the test ends either way.
    while (logged.wait_for(10ms) != std::future_status::ready)
        console.read_all();
    EXPECT_TRUE(finished);
    EXPECT_EQ(log.sink->dropped_lines(), 200u);

    // Throws away the filler, so that the next read holds nothing but the new line.
    console.read_all();
    log.logger.info("the reader is back");
    EXPECT_EQ(console.read_all(), "the reader is back\n");
}

TEST(ConsoleSink, a_line_cut_short_by_a_full_console_is_ended_before_the_next_one)
{
    UnreadPipe console;
    ConsoleLogger log(console.write_end());
    // Twice the capacity of this pipe, whatever it is on the machine, so the line cannot fit in
    // one piece.
    std::string const long_line(fcntl(console.write_end(), F_GETPIPE_SZ) * 2, 'y');

    auto logged = std::async(std::launch::async, [&] { log.logger.info("{}", long_line); });
    bool const finished = logged.wait_for(10s) == std::future_status::ready;
    // Holds the part that went in before the pipe was full, and empties the pipe for the next
    // line.
    std::string const head = console.read_all();
    while (logged.wait_for(10ms) != std::future_status::ready)
        console.read_all();
    ASSERT_TRUE(finished);
    EXPECT_EQ(log.sink->dropped_lines(), 1u);
    EXPECT_FALSE(head.empty());
    EXPECT_EQ(head, long_line.substr(0, head.size()));

    log.logger.info("next");
    // The leading line break ends the cut line; without it "next" would be glued to the last "y".
    EXPECT_EQ(console.read_all(), "\nnext\n");
}

TEST(ConsoleSink, a_pipe_gets_a_non_blocking_description_of_its_own_and_a_file_none)
{
    UnreadPipe console;
    // The flag for non-blocking writes belongs to the open file description, which duplicated or
    // inherited descriptors share. Only a separate description can be switched without changing
    // the console for its other users.
    int const twin = open_nonblocking_twin(console.write_end());
    ASSERT_GE(twin, 0);
    EXPECT_NE(fcntl(twin, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(fcntl(console.write_end(), F_GETFL) & O_NONBLOCK, 0) << "the shared description stays blocking";
    ASSERT_EQ(write(twin, "z", 1), 1);
    EXPECT_EQ(console.read_all(), "z");
    close(twin);

    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(open_nonblocking_twin(fileno(file)), -1);
    std::fclose(file);
}
