/*
 * Saves a task's finished images from ComfyUI's folders into the folder the task asks for, and can
 * delete ComfyUI's own files afterwards. The copy settles the destination once, then for each
 * image finds the source, picks name and extension, produces the bytes and writes them over the
 * input image or under a free name. An error in converting or writing ends the copy at once and
 * leaves the files saved so far in place, while a source that is not found is only logged. The
 * cleanup finds outputs through the same lookup, so it must run after the copy.
 */
#include "core/execution/output_copy.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/cloud_artifacts/artifact_naming.h"
#include "core/execution/executor_texts.h"
#include "core/execution/output_source.h"
#include "core/image/pictures.h"
#include "infra/app_log.h"
#include "infra/atomic_file.h"
#include "infra/file_bytes.h"

namespace velmora::core::executor {

namespace {

namespace fs = std::filesystem;
namespace app_log = infra::app_log;

// Compared after trimming and lowercasing, so "PNG" matches, while "gif" matches nothing and the
// next source of an extension is tried.
constexpr std::array<std::string_view, 4> kTargetFormats {"png", "jpg", "jpeg", "webp"};

struct Destination {
    fs::path folder;
    // Mode "1": the first result replaces this file.
    std::optional<fs::path> replaced_input;
};

// The view points into the string stored in the task's JSON, so it is valid only while that task
// stays alive and unchanged. A missing key, a value that is no string and an input that is no
// object all give none.
std::optional<std::string_view> input_text(Task const& task, std::string_view key)
{
    auto found = task.input.is_object() ? task.input.find(key) : task.input.end();
    if (found == task.input.end() || !found->is_string())
        return std::nullopt;
    return std::string_view(found->get_ref<std::string const&>());
}

// None when the task asks for no copy.
AppResult<std::optional<Destination>> destination_of(Task const& task)
{
    auto const output_dir = input_text(task, "output_dir");
    if (!output_dir || trim_unicode(*output_dir).empty())
        return std::optional<Destination> {};
    auto const mode = trim_unicode(*output_dir);
    // Any text but these two modes is the folder itself. A folder really named "0" has to be
    // written another way, such as "./0".
    if (mode != "0" && mode != "1")
        return std::optional<Destination>(Destination {fs::path(mode), std::nullopt});
    auto const image = input_text(task, "image");
    if (!image)
        return app_error(std::string(kErrorOutputDirNeedsInput));
    auto const input = fs::path(*image);
    // Only a bare root has no parent; a bare file name lies in the current folder.
    if (input.empty() || input == input.root_path())
        return app_error(std::string(kErrorOutputDirNeedsInput));
    auto const folder = input.has_parent_path() ? input.parent_path() : fs::path(".");
    // With the image "/a/b.png", mode "0" gives the folder "/a" alone, and mode "1" gives "/a"
    // plus "/a/b.png" as the file to replace.
    return std::optional<Destination>(Destination {folder, mode == "1" ? std::optional(input) : std::nullopt});
}

std::string lower_extension(fs::path const& path)
{
    // The extension comes with its dot, which substr(1) drops: "A.PNG" gives "png". The empty
    // check comes first because substr(1) throws on an empty string.
    auto extension = path.extension().string();
    return extension.empty() ? extension : ascii_lowercase(extension.substr(1));
}

// Tries the sources in order of preference: a supported `target_format`, the input image's
// extension, the result's own extension, then "png". An unsupported `target_format` is no error;
// it just falls through.
std::string result_extension(Task const& task, infra::comfyui::WorkflowOutputImage const& image)
{
    if (auto wanted = input_text(task, "target_format")) {
        auto const format = ascii_lowercase(trim_unicode(*wanted));
        if (std::ranges::find(kTargetFormats, format) != kTargetFormats.end())
            return format;
    }
    if (auto extension = cloud_artifacts::extension_from_input_image(task))
        return *extension;
    auto const own = fs::path(image.filename).extension().string();
    // A name such as "result." has the extension ".", which leaves nothing after the dot and so
    // ends at "png". The result's own extension keeps its letter case.
    if (own.size() > 1 && !trim_unicode(own.substr(1)).empty())
        return own.substr(1);
    return "png";
}

// The bytes of the target file: ComfyUI's PNG as it is, else re-encoded.
AppResult<std::string> target_bytes(fs::path const& source, fs::path const& target)
{
    // Only PNG to PNG is copied byte for byte, which keeps whatever the file holds besides pixels.
    // Every other pair is decoded and encoded anew, even JPEG to JPEG. The test looks at the file
    // names, not at the content.
    if (lower_extension(source) == "png" && lower_extension(target) == "png") {
        auto bytes = infra::read_file_bytes(source);
        if (!bytes)
            return format_error(kErrorCopyOutput, source.string(), target.string(), bytes.error().message);
        return bytes;
    }
    auto decoded = image::pictures().decode_file(source);
    if (!decoded)
        return format_error(kErrorDecodeOutput, source.string(), decoded.error().message);
    return image::pictures().encode_for_path(*decoded, target);
}

// Writes under a temporary name, then takes `file_name` or its first free
// numbered form, so that concurrent tasks never overwrite each other.
AppResult<fs::path> place_new_file(fs::path const& folder, std::string const& file_name, std::string_view bytes, fs::path const& source)
{
    auto report = [&](fs::path const& target, AppError const& error) {
        return format_error(kErrorCopyOutput, source.string(), target.string(), error.message);
    };
    // The pending file is created in the target folder itself, so its bytes are complete there
    // before any final name is taken.
    auto pending = infra::atomic_file::PendingFile::create_in(folder);
    if (!pending)
        return report(folder / file_name, pending.error());
    if (auto written = pending->write(bytes); !written)
        return report(folder / file_name, written.error());
    // A taken name only moves on to the next number; the loop ends when a name is claimed or an
    // error is reported. Claiming happens in the placement call itself, without a separate
    // existence check that another task could slip in behind.
    for (std::uint64_t n = 0;; ++n) {
        auto const target = folder / cloud_artifacts::numbered_file_name(file_name, n);
        auto placed = pending->place_if_free(target);
        if (!placed)
            return report(target, placed.error());
        if (*placed == infra::atomic_file::PendingFile::Placement::Placed)
            return target;
    }
}

// Unlike place_new_file, this takes the target name whether or not a file has it, so it is meant
// only for the input image in mode "1".
AppResult<fs::path> replace_file(fs::path const& target, std::string_view bytes, fs::path const& source)
{
    auto written = infra::atomic_file::write_file(target, bytes);
    if (!written)
        return format_error(kErrorCopyOutput, source.string(), target.string(), written.error().message);
    return target;
}

fs::path canonical_or_same(fs::path const& path)
{
    std::error_code error;
    auto canonical = fs::canonical(path, error);
    // The file is already saved by now, so a path that cannot be resolved is returned as it was
    // built instead of becoming an error.
    return error ? path : canonical;
}

void remove_regular_file(fs::path const& path, std::string_view warning)
{
    std::error_code error;
    // symlink_status does not follow links, so a symbolic link is left alone, as are folders and
    // paths that do not exist.
    if (!fs::is_regular_file(fs::symlink_status(path, error)))
        return;
    // remove also returns false, without an error, when the file vanished since the check; only a
    // real error is worth a warning.
    if (!fs::remove(path, error) && error)
        app_log::warn(kTargetExecutor, fmt::runtime(warning), path.string(), error.message());
}

} // namespace

AppResult<std::vector<fs::path>> copy_outputs_to_requested_directory(infra::config::AppConfig const& config,
    products::ProductManager const& catalog, Task const& task, std::vector<infra::comfyui::WorkflowOutputImage> const& images)
{
    auto const destination = TRY(destination_of(task));
    if (!destination)
        return std::vector<fs::path> {};

    std::error_code error;
    // A check that fails counts as "missing" too, so create_directories then supplies the error to
    // report.
    if (!fs::exists(destination->folder, error)) {
        fs::create_directories(destination->folder, error);
        if (error)
            return format_error(kErrorCreateOutputDir, destination->folder.string(), error.message());
    }

    auto const product = catalog.get_product(task.product_type);
    // An unknown product does not stop the copy; the name is then built without a policy.
    auto const policy = product ? product->output_policy : std::nullopt;
    std::vector<fs::path> saved;
    // The position counts skipped images as well, so a result's name stays tied to its place in
    // the list: if image 0 is not found, image 1 is still named for position 1.
    for (size_t position = 0; position < images.size(); ++position) {
        auto const& image = images[position];
        auto const source = find_output_file(config, image);
        if (!source) {
            app_log::warn(kTargetExecutor, fmt::runtime(kWarnOutputNotFound), image.filename, image.subfolder, image.type);
            continue;
        }
        auto const file_name = cloud_artifacts::build_output_stem(task, policy, position, result_extension(task, image));
        // With three images in mode "1", the one at position 0 overwrites the input and the other
        // two get free names in the same folder.
        auto const replaces_input = destination->replaced_input && position == 0;
        // For a new file this name is provisional: it guides the conversion and the error texts,
        // while place_new_file may settle on a numbered form.
        auto const target_hint = replaces_input ? *destination->replaced_input : destination->folder / file_name;
        auto const bytes = TRY(target_bytes(*source, target_hint));
        auto const target = replaces_input ? TRY(replace_file(target_hint, bytes, *source))
                                           : TRY(place_new_file(destination->folder, file_name, bytes, *source));
        saved.push_back(canonical_or_same(target));
    }
    // An empty list of images is a success with no paths; the error is for a list of which not one
    // file was found.
    if (saved.empty() && !images.empty())
        return format_error(kErrorNoOutputFound, task.id);
    return saved;
}

void remove_comfyui_runtime_artifacts(infra::config::AppConfig const& config, infra::comfyui::UploadImageResponse const& upload,
    std::vector<infra::comfyui::WorkflowOutputImage> const& images)
{
    // Not every candidate has to exist: remove_regular_file passes over missing ones in silence,
    // so it need not be known which folder took the upload.
    for (auto const& candidate : input_artifact_candidates(config, upload))
        remove_regular_file(candidate, kWarnRemoveInput);
    for (auto const& image : images) {
        if (auto const found = find_output_file(config, image))
            remove_regular_file(*found, kWarnRemoveOutput);
    }
}

} // namespace velmora::core::executor
