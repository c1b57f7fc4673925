#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/image/square_pad_meta.h"

// Pictures for the rest of the backend. libvips and everything made with it
// live in the image library, libvelmora_images.so beside the running
// program, loaded by the first call of pictures(): a process that handles
// no picture never maps libvips and the libraries it brings.
namespace velmora::core::image {

inline constexpr std::string_view kImageLibraryFile = "libvelmora_images.so";
inline constexpr std::string_view kImageLibraryEntry = "velmora_picture_library";
inline constexpr std::string_view kErrorNoImageLibrary = "the image library cannot be loaded: {}";
inline constexpr std::string_view kErrorSaveOutput = "failed to save output to {}: {}";

// The image library's own picture.
struct PictureData;

// A picture of the image library, shared when copied; its size is known
// without the library.
class Picture {
public:
    Picture() = default;
    Picture(std::shared_ptr<PictureData const> data, int width, int height)
        : m_data(std::move(data))
        , m_width(width)
        , m_height(height)
    {
    }

    int width() const { return m_width; }
    int height() const { return m_height; }
    PictureData const& data() const { return *m_data; }

private:
    std::shared_ptr<PictureData const> m_data;
    int m_width = 0;
    int m_height = 0;
};

// A picture to stack, with the height it takes there.
struct PictureRow {
    Picture picture;
    std::uint32_t height = 1;
};

// The frames of a video strip: `columns` cells of a size per row, fitted by
// up to `threads` threads at once.
struct StripGrid {
    std::uint32_t columns = 0;
    std::uint32_t cell_width = 0;
    std::uint32_t cell_height = 0;
    unsigned threads = 1;
};

// What the image library does. Each call is the function of the same name in
// raster.h, image_save.h or image_square_pad.h unless told otherwise; every
// libvips failure is an AppError with libvips' text.
class PictureLibrary {
public:
    [[nodiscard]] virtual AppResult<std::pair<int, int>> read_dimensions(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual AppResult<std::pair<int, int>> read_dimensions_as_named(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual AppResult<Picture> decode_file(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual AppResult<Picture> decode_file_as_named(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual AppResult<Picture> open_file_as_named_sequential(std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual AppResult<Picture> decode_bytes(std::string const& bytes) const = 0;
    [[nodiscard]] virtual AppResult<Picture> cut_out(
        Picture const& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const = 0;
    [[nodiscard]] virtual AppResult<Picture> resize_lanczos3(Picture const& source, int width, int height) const = 0;
    [[nodiscard]] virtual AppResult<Picture> pad_image_white_to_square(
        Picture const& source, image_square_pad::SquarePadMeta const& layout) const = 0;
    [[nodiscard]] virtual AppResult<Picture> pad_mask_black_to_square(
        Picture const& mask, image_square_pad::SquarePadMeta const& layout) const = 0;
    // normalize_square_output_before_crop, then crop_square_pad_restore.
    [[nodiscard]] virtual AppResult<Picture> undo_square_pad(
        Picture const& result, image_square_pad::SquarePadMeta const& layout) const = 0;
    // The source as 8-bit RGBA scaled to `width` x `height` (Lanczos3),
    // centred on a transparent canvas of `canvas_width` x `canvas_height`.
    [[nodiscard]] virtual AppResult<Picture> centre_on_transparent(
        Picture const& source, int width, int height, int canvas_width, int canvas_height) const = 0;
    [[nodiscard]] virtual AppResult<Picture> stack_vertically(std::vector<PictureRow> const& rows, std::uint32_t width) const = 0;
    [[nodiscard]] virtual AppResult<Picture> stack_at_widest(std::vector<Picture> const& pictures) const = 0;
    // fit_strip_cells and lay_out_strip_cells of strip_grid.h.
    [[nodiscard]] virtual AppResult<std::vector<Picture>> fit_strip_cells(
        std::vector<std::filesystem::path> const& frames, StripGrid const& grid, std::string_view unreadable_frame) const = 0;
    [[nodiscard]] virtual AppResult<Picture> lay_out_strip_cells(std::vector<Picture> const& cells, StripGrid const& grid) const = 0;
    // The picture is made while it is encoded; a stop request ends that with
    // the libvips failure of a killed image.
    [[nodiscard]] virtual AppResult<std::string> encode_by_extension(
        Picture const& source, std::filesystem::path const& path, std::stop_token stop = {}) const = 0;
    [[nodiscard]] virtual AppResult<std::string> encode_for_path(Picture const& source, std::filesystem::path const& path) const = 0;
    [[nodiscard]] virtual AppResult<void> save_dynamic_image_to_path(Picture const& source, std::filesystem::path const& path) const = 0;

protected:
    ~PictureLibrary() = default;
};

// The image library, loaded by the first call. When it cannot be loaded,
// every call of what is answered fails with kErrorNoImageLibrary.
PictureLibrary const& pictures();

} // namespace velmora::core::image
