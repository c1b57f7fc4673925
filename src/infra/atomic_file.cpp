#include "infra/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>

namespace velmora::infra::atomic_file {

namespace fs = std::filesystem;
using core::AppResult;

namespace {

constexpr int kNameAttempts = 100;
constexpr std::string_view kTemporaryNamePrefix = ".velmora-";
constexpr std::string_view kTemporaryNameSuffix = ".part";
constexpr std::string_view kTemporaryNameFormat = ".velmora-{:016x}.part";

std::unexpected<core::AppError> system_error(int error_number)
{
    return core::app_error(std::error_code(error_number, std::generic_category()).message());
}

std::uint64_t random_token()
{
    thread_local std::mt19937_64 generator {std::random_device {}()};
    return generator();
}

// Gives the file its final name without ever replacing one, for file systems
// whose rename cannot refuse to replace: the name is claimed first, empty.
AppResult<PendingFile::Placement> place_by_claiming(fs::path const& from, fs::path const& to)
{
    int const claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (claim < 0) {
        if (errno == EEXIST)
            return PendingFile::Placement::NameTaken;
        return system_error(errno);
    }
    ::close(claim);
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int const error_number = errno;
        ::unlink(to.c_str());
        return system_error(error_number);
    }
    return PendingFile::Placement::Placed;
}

} // namespace

PendingFile::PendingFile(int descriptor, fs::path temporary_path)
    : m_descriptor(descriptor)
    , m_temporary_path(std::move(temporary_path))
{
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
    , m_finished(other.m_finished)
    , m_size(other.m_size)
    , m_temporary_path(std::exchange(other.m_temporary_path, {}))
{
}

PendingFile& PendingFile::operator=(PendingFile&& other) noexcept
{
    if (this != &other) {
        discard();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_finished = other.m_finished;
        m_size = other.m_size;
        m_temporary_path = std::exchange(other.m_temporary_path, {});
    }
    return *this;
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporary_path.empty())
        ::unlink(m_temporary_path.c_str());
    m_temporary_path.clear();
}

AppResult<PendingFile> PendingFile::create_in(fs::path const& folder)
{
    fs::path const base = folder.empty() ? fs::path(".") : folder;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        fs::path candidate = base / fmt::format(fmt::runtime(kTemporaryNameFormat), random_token());
        int const descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return PendingFile(descriptor, std::move(candidate));
        if (errno != EEXIST)
            return system_error(errno);
    }
    return system_error(EEXIST);
}

AppResult<void> PendingFile::write(std::string_view bytes)
{
    if (m_descriptor < 0)
        return system_error(EBADF);
    while (!bytes.empty()) {
        ssize_t const written = ::write(m_descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return system_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        m_size += static_cast<std::uint64_t>(written);
    }
    return {};
}

AppResult<void> PendingFile::finish()
{
    if (m_finished)
        return {};
    if (m_descriptor < 0)
        return system_error(EBADF);
    if (::fsync(m_descriptor) != 0)
        return system_error(errno);
    int const descriptor = std::exchange(m_descriptor, -1);
    if (::close(descriptor) != 0)
        return system_error(errno);
    m_finished = true;
    return {};
}

AppResult<void> PendingFile::replace(fs::path const& final_path)
{
    TRY_VOID(finish());
    if (::rename(m_temporary_path.c_str(), final_path.c_str()) != 0)
        return system_error(errno);
    m_temporary_path.clear();
    return {};
}

AppResult<PendingFile::Placement> PendingFile::place_if_free(fs::path const& final_path)
{
    TRY_VOID(finish());
    if (::renameat2(AT_FDCWD, m_temporary_path.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) == 0) {
        m_temporary_path.clear();
        return Placement::Placed;
    }
    if (errno == EEXIST)
        return Placement::NameTaken;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return system_error(errno);
    auto const placement = TRY(place_by_claiming(m_temporary_path, final_path));
    if (placement == Placement::Placed)
        m_temporary_path.clear();
    return placement;
}

AppResult<void> write_file(fs::path const& path, std::string_view bytes)
{
    auto pending = TRY(PendingFile::create_in(path.parent_path()));
    TRY_VOID(pending.write(bytes));
    return pending.replace(path);
}

void remove_leftover_temporaries(fs::path const& folder)
{
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator(); it.increment(error)) {
        auto const name = it->path().filename().string();
        std::error_code ignored;
        if (name.starts_with(kTemporaryNamePrefix) && name.ends_with(kTemporaryNameSuffix) && it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}

} // namespace velmora::infra::atomic_file
