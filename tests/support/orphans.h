#pragma once

#include <chrono>
#include <filesystem>
#include <sys/types.h>

namespace velmora::testing {

// While it lives, the test process takes in the orphans of its children (a
// child subreaper), so that it can learn how each of them ended.
class OrphanCatcher {
public:
    OrphanCatcher();
    ~OrphanCatcher();
    OrphanCatcher(OrphanCatcher const&) = delete;
    OrphanCatcher& operator=(OrphanCatcher const&) = delete;
};

// The signal that ended `pid`, a child or an orphan taken in, once it ends: 0
// when it exited. -1 when it was still running after `give_up` (it is killed
// then), so that a failing test ends.
int ending_signal(pid_t pid, std::chrono::milliseconds give_up = std::chrono::seconds(60));

// Whether `pid` is gone (or reaped here, if it came to the test process)
// before `give_up`.
bool wait_until_gone(pid_t pid, std::chrono::milliseconds give_up = std::chrono::seconds(60));

// The process id a process wrote to `path` as one line, once the whole line
// is there; -1 after `give_up`.
pid_t wait_for_pid_file(std::filesystem::path const& path, std::chrono::milliseconds give_up = std::chrono::seconds(60));

} // namespace velmora::testing
