/*
 * Turns the picture commands' path texts into paths and back, and makes an output's folder.
 */
#include "core/media/image_output.h"

#include <system_error>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/media/image_texts.h"

namespace velmora::core::media {

namespace fs = std::filesystem;

fs::path trimmed_path(std::string_view text) { return fs::path(std::string(trim_unicode(text))); }

bool is_existing_file(fs::path const& path)
{
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

std::string path_text(fs::path const& path) { return to_valid_utf8(path.native()); }

AppResult<fs::path> ensure_output_folder(fs::path const& output)
{
    // For a root such as "/", parent_path() is the root itself, so the empty test below would not
    // stop it.
    if (output.has_root_path() && output.relative_path().empty())
        return app_error(std::string(kOutputPathWithoutParent));
    auto const parent = output.parent_path();
    // A bare name such as "a.png" has no parent; it goes to the current folder.
    if (parent.empty())
        return fs::path(".");
    std::error_code error;
    fs::create_directories(parent, error);
    if (error)
        return format_error(kCreateDirectoryFailed, error.message());
    return parent;
}

} // namespace velmora::core::media
