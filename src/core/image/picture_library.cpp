// The calls of pictures.h over libvips; built into the image library only.

#include "core/image/image_save.h"
#include "core/image/image_square_pad.h"
#include "core/image/pictures.h"
#include "core/image/raster.h"
#include "core/image/strip_grid.h"

namespace velmora::core::image {

namespace fs = std::filesystem;

// pictures.h only declares this type, so code that includes just that header can hold and copy a
// Picture without knowing libvips' types.
struct PictureData {
    Image image;
};

namespace {

// Wraps an image as a Picture. The data is const and shared, so copies of the Picture refer to one
// Image.
Picture picture_of(Image image)
{
    // The size is read before the move below: arguments are evaluated in no fixed order, so
    // reading it inside the call could meet an image already moved from.
    auto const width = image.width();
    auto const height = image.height();
    return Picture(std::make_shared<PictureData const>(PictureData {std::move(image)}), width, height);
}

// Passes a failure on unchanged and otherwise hands the image to the overload above, which lets
// the methods below wrap a result in one expression.
AppResult<Picture> picture_of(AppResult<Image> made)
{
    if (!made)
        return std::unexpected(made.error());
    return picture_of(std::move(*made));
}

// The reference lives as long as some Picture shares the data. A default-constructed Picture has
// no data and must not be passed.
Image const& image_of(Picture const& picture) { return picture.data().image; }

// Copies the image handles in order; each copy takes a reference to the same libvips image, so no
// pixels are duplicated.
std::vector<Image> images_of(std::vector<Picture> const& pictures)
{
    std::vector<Image> images;
    images.reserve(pictures.size());
    for (auto const& picture : pictures)
        images.push_back(image_of(picture));
    return images;
}

// Each method unwraps its pictures, calls a free function on the images and wraps what comes back.
// The namespace in front of those calls is needed: inside the class the bare name would find the
// method itself.
class Library final : public PictureLibrary {
public:
    AppResult<std::pair<int, int>> read_dimensions(fs::path const& path) const override { return image::read_dimensions(path); }
    AppResult<std::pair<int, int>> read_dimensions_as_named(fs::path const& path) const override
    {
        return image::read_dimensions_as_named(path);
    }
    AppResult<Picture> decode_file(fs::path const& path) const override { return picture_of(image::decode_file(path)); }
    AppResult<Picture> decode_file_as_named(fs::path const& path) const override { return picture_of(image::decode_file_as_named(path)); }
    // The pixels are still read from the file when a later step asks for them, in one pass from
    // top to bottom, whereas decode_file has them in memory on return.
    AppResult<Picture> open_file_as_named_sequential(fs::path const& path) const override
    {
        return picture_of(image::open_file_as_named_sequential(path));
    }
    AppResult<Picture> decode_bytes(std::string const& bytes) const override { return picture_of(image::decode_bytes(bytes)); }
    AppResult<Picture> cut_out(
        Picture const& source, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) const override
    {
        return picture_of(image::cut_out(image_of(source), x, y, width, height));
    }
    AppResult<Picture> resize_lanczos3(Picture const& source, int width, int height) const override
    {
        return picture_of(image::resize_lanczos3(image_of(source), width, height));
    }
    AppResult<Picture> pad_image_white_to_square(Picture const& source, image_square_pad::SquarePadMeta const& layout) const override
    {
        return picture_of(image_square_pad::pad_image_white_to_square(image_of(source), layout));
    }
    AppResult<Picture> pad_mask_black_to_square(Picture const& mask, image_square_pad::SquarePadMeta const& layout) const override
    {
        return picture_of(image_square_pad::pad_mask_black_to_square(image_of(mask), layout));
    }
    AppResult<Picture> undo_square_pad(Picture const& result, image_square_pad::SquarePadMeta const& layout) const override
    {
        // The order matters: with a square of 1024, a result of 1016 x 1016 is first scaled to
        // 1024, so that pad offsets measured in the larger square land on the right pixels. A
        // failed resize returns before the crop.
        auto const normalised = TRY(image_square_pad::normalize_square_output_before_crop(image_of(result), layout));
        return picture_of(image_square_pad::crop_square_pad_restore(normalised, layout));
    }
    AppResult<Picture> centre_on_transparent(
        Picture const& source, int width, int height, int canvas_width, int canvas_height) const override
    {
        return picture_of(image::centre_on_transparent(image_of(source), width, height, canvas_width, canvas_height));
    }
    AppResult<Picture> stack_vertically(std::vector<PictureRow> const& rows, std::uint32_t width) const override
    {
        std::vector<StackRow> images;
        images.reserve(rows.size());
        // Each height stays paired with its picture, as it is the height the row is scaled to.
        for (auto const& [picture, height] : rows)
            images.push_back({image_of(picture), height});
        return picture_of(image::stack_vertically(images, width));
    }
    AppResult<Picture> stack_at_widest(std::vector<Picture> const& pictures) const override
    {
        return picture_of(image::stack_at_widest(images_of(pictures)));
    }
    AppResult<std::vector<Picture>> fit_strip_cells(
        std::vector<fs::path> const& frames, StripGrid const& grid, std::string_view unreadable_frame) const override
    {
        // On failure the error is returned as it is and no cell is wrapped.
        auto cells = TRY(image::fit_strip_cells(frames, grid, unreadable_frame));
        std::vector<Picture> fitted;
        fitted.reserve(cells.size());
        for (auto& cell : cells)
            fitted.push_back(picture_of(std::move(cell)));
        return fitted;
    }
    AppResult<Picture> lay_out_strip_cells(std::vector<Picture> const& cells, StripGrid const& grid) const override
    {
        return picture_of(image::lay_out_strip_cells(images_of(cells), grid));
    }
    AppResult<std::string> encode_by_extension(Picture const& source, fs::path const& path, std::stop_token stop) const override
    {
        // The token moves into the parameter of the callee, which keeps it alive for the whole
        // encoding.
        return image_save::encode_by_extension(image_of(source), path, std::move(stop));
    }
    AppResult<std::string> encode_for_path(Picture const& source, fs::path const& path) const override
    {
        return image_save::encode_for_path(image_of(source), path);
    }
    AppResult<void> save_dynamic_image_to_path(Picture const& source, fs::path const& path) const override
    {
        return image_save::save_dynamic_image_to_path(image_of(source), path);
    }
};

} // namespace

// The image library's entry, looked up by pictures().
extern "C" __attribute__((visibility("default"))) PictureLibrary const& velmora_picture_library()
{
    // Built once on the first call, even with several threads calling, and kept for good, so a
    // caller may store the address of what is returned.
    static Library const library;
    return library;
}

} // namespace velmora::core::image
