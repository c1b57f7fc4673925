#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/error.h"

// Files written so that a reader never sees half of one and a failed write
// never destroys what was there: the bytes go to a temporary file in the
// destination folder, are flushed to disk, and only then take the final name.
// Error texts are the system's own ("No space left on device").
namespace velmora::infra::atomic_file {

// A file being written under a temporary name. Removed on destruction unless
// it was placed under its final name.
class PendingFile {
public:
    // Creates the temporary file in `folder` with the usual permission bits
    // (0666 less the umask).
    [[nodiscard]] static core::AppResult<PendingFile> create_in(std::filesystem::path const& folder);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&& other) noexcept;
    PendingFile(PendingFile const&) = delete;
    PendingFile& operator=(PendingFile const&) = delete;
    ~PendingFile();

    [[nodiscard]] core::AppResult<void> write(std::string_view bytes);
    // Streams the whole of `source` in after what was written.
    [[nodiscard]] core::AppResult<void> append_file(std::filesystem::path const& source);
    std::uint64_t size() const { return m_size; }
    std::filesystem::path const& temporary_path() const { return m_temporary_path; }

    // Flushes and renames over whatever is at `final_path`.
    [[nodiscard]] core::AppResult<void> replace(std::filesystem::path const& final_path);

    enum class Placement { Placed, NameTaken };
    // Flushes and takes `final_path` only while nothing is there; the file
    // stays pending when the name is taken, so another name can be tried.
    [[nodiscard]] core::AppResult<Placement> place_if_free(std::filesystem::path const& final_path);

private:
    PendingFile(int descriptor, std::filesystem::path temporary_path);
    core::AppResult<void> finish();
    void discard();

    int m_descriptor = -1;
    bool m_finished = false;
    std::uint64_t m_size = 0;
    std::filesystem::path m_temporary_path;
};

// Gives the file at `from` the name `to` only while nothing is there, on the
// same file system; a taken name leaves the file where it was.
[[nodiscard]] core::AppResult<PendingFile::Placement> rename_if_free(std::filesystem::path const& from, std::filesystem::path const& to);

// Removes the temporary files that writes cut off by a crash left in `folder`:
// regular files named as `PendingFile` names them whose writer is gone. Links
// are neither followed nor removed. Failures are ignored: what stays is
// retried at the next call.
void remove_leftover_temporaries(std::filesystem::path const& folder);

// Writes all of `bytes` to `path`, replacing any file there whole.
[[nodiscard]] core::AppResult<void> write_file(std::filesystem::path const& path, std::string_view bytes);

} // namespace velmora::infra::atomic_file
