#include "infra/exclusive_create.h"

#include <sys/stat.h>

namespace velmora::infra::exclusive_create {

namespace fs = std::filesystem;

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

} // namespace velmora::infra::exclusive_create
