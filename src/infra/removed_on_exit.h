#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora::infra {

// A working file or folder removed, with whatever it holds, when its holder
// goes out of scope; a failed removal is ignored.
class RemovedOnExit {
public:
    explicit RemovedOnExit(std::filesystem::path path)
        : m_path(std::move(path))
    {
    }
    RemovedOnExit(RemovedOnExit const&) = delete;
    RemovedOnExit& operator=(RemovedOnExit const&) = delete;
    ~RemovedOnExit() { remove_now(); }

    std::filesystem::path const& path() const { return m_path; }
    void remove_now() const
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }

private:
    std::filesystem::path m_path;
};

} // namespace velmora::infra
