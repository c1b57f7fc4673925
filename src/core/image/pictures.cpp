#include "core/image/pictures.h"

#include <dlfcn.h>

#include <expected>

#include "core/base/error_format.h"
#include "infra/config/app_paths.h"

namespace velmora::core::image {

namespace fs = std::filesystem;

namespace {

// Answers every call with the reason the library could not be loaded.
class MissingLibrary final : public PictureLibrary {
public:
    explicit MissingLibrary(std::string reason)
        : m_reason(std::move(reason))
    {
    }

    AppResult<std::pair<int, int>> read_dimensions(fs::path const&) const override { return missing(); }
    AppResult<std::pair<int, int>> read_dimensions_as_named(fs::path const&) const override { return missing(); }
    AppResult<Picture> decode_file(fs::path const&) const override { return missing(); }
    AppResult<Picture> decode_file_as_named(fs::path const&) const override { return missing(); }
    AppResult<Picture> open_file_as_named_sequential(fs::path const&) const override { return missing(); }
    AppResult<Picture> decode_bytes(std::string const&) const override { return missing(); }
    AppResult<Picture> cut_out(Picture const&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) const override
    {
        return missing();
    }
    AppResult<Picture> resize_lanczos3(Picture const&, int, int) const override { return missing(); }
    AppResult<Picture> pad_image_white_to_square(Picture const&, image_square_pad::SquarePadMeta const&) const override
    {
        return missing();
    }
    AppResult<Picture> pad_mask_black_to_square(Picture const&, image_square_pad::SquarePadMeta const&) const override { return missing(); }
    AppResult<Picture> undo_square_pad(Picture const&, image_square_pad::SquarePadMeta const&) const override { return missing(); }
    AppResult<Picture> centre_on_transparent(Picture const&, int, int, int, int) const override { return missing(); }
    AppResult<Picture> stack_vertically(std::vector<PictureRow> const&, std::uint32_t) const override { return missing(); }
    AppResult<Picture> stack_at_widest(std::vector<Picture> const&) const override { return missing(); }
    AppResult<std::vector<Picture>> fit_strip_cells(std::vector<fs::path> const&, StripGrid const&, std::string_view) const override
    {
        return missing();
    }
    AppResult<Picture> lay_out_strip_cells(std::vector<Picture> const&, StripGrid const&) const override { return missing(); }
    AppResult<std::string> encode_by_extension(Picture const&, fs::path const&, std::stop_token) const override { return missing(); }
    AppResult<std::string> encode_for_path(Picture const&, fs::path const&) const override { return missing(); }
    AppResult<void> save_dynamic_image_to_path(Picture const&, fs::path const&) const override { return missing(); }

private:
    // An unexpected value converts to an AppResult of whatever type, so this one helper serves
    // methods with different results.
    std::unexpected<AppError> missing() const { return format_error(kErrorNoImageLibrary, m_reason); }

    std::string m_reason;
};

// The library beside the running program, as its link resolves.
fs::path library_path()
{
    auto const executable = infra::config::current_executable_path();
    // Without the program's own path the bare file name remains, and dlopen then looks through the
    // system's library search path.
    return executable ? executable->parent_path() / kImageLibraryFile : fs::path(kImageLibraryFile);
}

// The library's calls, or why it cannot be loaded.
std::expected<PictureLibrary const*, std::string> open_library()
{
    auto const path = library_path();
    // Never closed: its pictures and threads may outlive any caller.
    auto* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW makes an unresolved function fail here and not in the middle of a later call. The
    // text of dlerror is copied because another dl call may overwrite it.
    if (!handle)
        return std::unexpected(std::string(dlerror()));
    // dlsym wants a terminated string, which a string_view does not promise. It matches by name
    // only, so this function type must be kept equal to the entry's declaration in
    // picture_library.cpp.
    auto* entry = reinterpret_cast<PictureLibrary const& (*)()>(dlsym(handle, std::string(kImageLibraryEntry).c_str()));
    if (!entry)
        return std::unexpected(std::string(dlerror()));
    return &entry();
}

} // namespace

PictureLibrary const& pictures()
{
    // Runs once per process, with concurrent first callers waiting for it. A failure is kept as
    // well: the load is not tried again.
    static auto const opened = open_library();
    if (opened)
        return **opened;
    // Static, because callers receive a reference to it.
    static MissingLibrary const missing(opened.error());
    return missing;
}

} // namespace velmora::core::image
