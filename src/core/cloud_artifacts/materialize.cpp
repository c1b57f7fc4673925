/*
 * Turns the artifacts of a cloud reply into local files and describes them in the task's output.
 * The entry point serialises work per task, reuses a finished result if there is one, and
 * otherwise converts a copy of the output that replaces the original only on success. Conversion
 * resolves the folder and settings once, then either stitches the artifacts into one image or
 * downloads and saves them one after another. Images are decoded, fitted and encoded again; videos
 * are written as received and may get the audio of a reference video.
 */
#include "core/cloud_artifacts/materialize.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/cloud_artifacts/artifact_download.h"
#include "core/cloud_artifacts/artifact_naming.h"
#include "core/cloud_artifacts/remote_artifacts.h"
#include "core/cloud_artifacts/square_pad_layout.h"
#include "core/image/pictures.h"
#include "core/tasks/task_snapshot.h"
#include "infra/app_log.h"
#include "infra/atomic_file.h"
#include "infra/http_client.h"
#include "infra/media/ffmpeg.h"
#include "infra/media/media_tools.h"

namespace velmora::core::cloud_artifacts {

namespace fs = std::filesystem;
namespace app_log = infra::app_log;
using nlohmann::json;

namespace {

// The output fields that describe results. These alone are cached and copied between outputs;
// other fields of an output are left as they are.
constexpr std::array<std::string_view, 5> kResultKeys {"primaryAsset", "assets", "assetCount", "primaryPath", "savedPaths"};
// Products whose result should match the size of the source picture, and for which padding to a
// square is undone.
constexpr std::array<std::string_view, 4> kSquarePadProducts {
    "cloud.content_erase", "cloud.content_replace", "cloud.batch_color_replace", "cloud.batch_variant_replace"};
constexpr std::array<std::string_view, 4> kTargetFormats {"png", "jpg", "jpeg", "webp"};
constexpr std::array<std::string_view, 3> kVideoExtensions {"mp4", "mov", "webm"};
constexpr std::string_view kDetailImageProduct = "cloud.product_detail_image";
// Largest absolute difference between two width/height ratios at which stretching to the expected
// size is accepted.
constexpr float kAspectTolerance = 0.02F;

template <std::size_t N>
bool is_one_of(std::array<std::string_view, N> const& names, std::string_view name)
{
    return std::ranges::find(names, name) != names.end();
}

// One mutex per task, never removed; the map's own lock is held only to find it.
std::shared_ptr<std::mutex> task_mutex(std::string const& task_id)
{
    static std::mutex registry_mutex;
    static std::map<std::string, std::shared_ptr<std::mutex>> registry;
    std::lock_guard lock(registry_mutex);
    auto& slot = registry[task_id];
    if (!slot)
        slot = std::make_shared<std::mutex>();
    // Shared ownership lets the caller lock the mutex after the registry's own lock is released,
    // so one task's long download does not hold up others.
    return slot;
}

// Finished conversions by task id and remote task id: a retried task gets a
// new remote id and so never its old results.
class ResultCache {
public:
    using Key = std::pair<std::string, std::string>;

    std::optional<json> find(Key const& key) const
    {
        std::lock_guard lock(m_mutex);
        auto const found = m_entries.find(key);
        // Returns a copy made under the lock, so the caller can go on using it while other threads
        // store entries.
        return found == m_entries.end() ? std::nullopt : std::optional(found->second);
    }
    void store(Key key, json entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries[std::move(key)] = std::move(entry);
    }

private:
    mutable std::mutex m_mutex;
    std::map<Key, json> m_entries;
};

ResultCache& result_cache()
{
    static ResultCache cache;
    return cache;
}

void copy_result_keys(json const& from, json& to)
{
    // `to` may be any JSON value; writing a key into a non-object such as an array would throw.
    if (!from.is_object() || !to.is_object())
        return;
    for (auto const key : kResultKeys) {
        if (auto const found = from.find(key); found != from.end())
            to[key] = *found;
    }
}

json result_entry(json const& output)
{
    // Starting from defaults gives a cached entry all result keys. Copying it later thus also
    // resets fields for which the conversion produced nothing.
    json const defaults {
        {"primaryAsset", nullptr}, {"assets", json::array()}, {"assetCount", 0}, {"primaryPath", nullptr}, {"savedPaths", json::array()}};
    auto entry = defaults;
    copy_result_keys(output, entry);
    return entry;
}

std::optional<std::string> input_text(Task const& task, std::string_view key, bool trimmed = true)
{
    if (!task.input.is_object())
        return std::nullopt;
    auto const found = task.input.find(key);
    if (found == task.input.end() || !found->is_string())
        return std::nullopt;
    auto const& text = found->get_ref<std::string const&>();
    auto const value = trimmed ? trim_unicode(text) : std::string_view(text);
    // Blank text is reported as absent, so callers need no empty check of their own.
    if (trim_unicode(value).empty())
        return std::nullopt;
    return std::string(value);
}

// The text goes into JSON, whose serialiser rejects invalid UTF-8, while a path may hold any
// bytes.
std::string path_text(fs::path const& path) { return to_valid_utf8(path.string()); }

AppResult<infra::http::HttpClient> download_client()
{
    infra::http::HttpProfile profile;
    profile.total_timeout = std::chrono::seconds(300);
    profile.connect_timeout = std::chrono::seconds(45);
    profile.user_agent = std::string(kDownloadUserAgent);
    return infra::http::HttpClient::build(profile, kErrorDownloadClient);
}

// Writes a new file under `file_name` or its first free numbered form; an
// existing file is never replaced.
AppResult<fs::path> place_new_file(fs::path const& folder, std::string const& file_name, std::string_view bytes)
{
    // The bytes are complete in a pending file in the same folder before a final name is claimed,
    // so a failed write leaves nothing under that name.
    auto pending = TRY(infra::atomic_file::PendingFile::create_in(folder));
    TRY_VOID(pending.write(bytes));
    for (std::uint64_t n = 0;; ++n) {
        auto const target = folder / numbered_file_name(file_name, n);
        // Testing and claiming the name is one step. If another writer takes it first, the loop
        // moves on to the next number: "a.png", "a_1.png", "a_2.png".
        if (TRY(pending.place_if_free(target)) == infra::atomic_file::PendingFile::Placement::Placed)
            return target;
    }
}

enum class MediaKind { Image, Video };

// Settings fixed once per conversion and shared by all its artifacts. The task is held by
// reference, so a Run must not outlive it.
struct Run {
    Task const& task;
    std::optional<products::OutputPolicy> policy;
    fs::path folder;
    bool overwrite = false;
    std::optional<std::string> primary_input;
    std::optional<std::string> target_format;
    // Size the images should end up with; none leaves them as decoded.
    std::optional<std::pair<int, int>> expected_size;
    infra::http::HttpClient client;

    // Overwrite mode replaces the input file with the first result, but only
    // a result of the same media kind.
    std::optional<fs::path> overwrite_target(std::uint64_t position, MediaKind kind) const
    {
        // Only position 0 may replace the input; later results are saved beside it as new files.
        if (!overwrite || position != 0 || !primary_input)
            return std::nullopt;
        auto const input_is_video = workspace_output_is_video_path(*primary_input);
        if (input_is_video != (kind == MediaKind::Video))
            return std::nullopt;
        return fs::path(*primary_input);
    }
};

// `encode` makes the bytes for the final path.
template <class Encode>
AppResult<fs::path> write_result(Run const& run, std::uint64_t position, MediaKind kind, std::string_view extension, Encode const& encode)
{
    auto const file_name = build_output_stem(run.task, run.policy, position, extension);
    if (auto const target = run.overwrite_target(position, kind)) {
        // The encoder is given the input file's own path here, whose extension can differ from
        // `extension`. Encoding by path keeps content and name in agreement.
        auto const bytes = TRY(encode(*target));
        TRY_VOID(infra::atomic_file::write_file(*target, bytes));
        return *target;
    }
    // The final name may get a number, but numbering keeps the extension, so bytes encoded for
    // this path still fit. Encoding comes before any file is created, so a picture that fails to
    // decode leaves none behind.
    auto const bytes = TRY(encode(run.folder / file_name));
    return place_new_file(run.folder, file_name, bytes);
}

// A requested format wins, then the extension of the input image, and only then what the artifact
// itself says.
std::string image_extension(Run const& run, json const& artifact, std::string_view url)
{
    if (run.target_format)
        return *run.target_format;
    if (auto const from_input = extension_from_input_image(run.task))
        return *from_input;
    return extension_from_url_or_artifact(artifact, url);
}

bool is_video_artifact(json const& artifact)
{
    auto const kind = artifact.find("kind");
    // Either sign is enough: a "kind" of video, or a content type containing "video", both in any
    // case.
    if (kind != artifact.end() && kind->is_string() && equals_ignoring_ascii_case(kind->get_ref<std::string const&>(), "video"))
        return true;
    auto const content_type = artifact.find("contentType");
    return content_type != artifact.end() && content_type->is_string()
        && ascii_lowercase(content_type->get_ref<std::string const&>()).find("video") != std::string::npos;
}

std::optional<std::string> http_url_of(json const& artifact)
{
    auto const url = artifact.is_object() ? artifact.find("url") : artifact.end();
    if (url == artifact.end() || !url->is_string() || !is_http_url(url->get_ref<std::string const&>()))
        return std::nullopt;
    return url->get<std::string>();
}

// "url" holds the local path of the saved file, "sourceUrl" the remote address it came from.
json asset(MediaKind kind, fs::path const& path, std::string const& role, std::string const& source_url)
{
    return {{"type", kind == MediaKind::Video ? "video" : "image"}, {"url", path_text(path)}, {"role", role}, {"sourceUrl", source_url}};
}

void write_assets(json& output, json const& assets)
{
    if (!output.is_object())
        return;
    auto saved = json::array();
    for (auto const& entry : assets) {
        auto const& url = entry["url"].get_ref<std::string const&>();
        // Entries whose "url" is still a web address have no file on disk and so stay out of the
        // saved paths.
        if (!is_http_url(url))
            saved.push_back(url);
    }
    output["primaryAsset"] = assets.empty() ? json(nullptr) : assets.front();
    output["assets"] = assets;
    output["assetCount"] = assets.size();
    output["primaryPath"] = saved.empty() ? json(nullptr) : saved.front();
    // Must come after the line that reads the first saved path, since the move empties `saved`.
    output["savedPaths"] = std::move(saved);
}

AppResult<image::Picture> fit_to_expected(Run const& run, image::Picture decoded)
{
    if (is_one_of(kSquarePadProducts, run.task.product_type)) {
        // Padding is removed before sizes are compared; a padded square would otherwise have the
        // wrong ratio and miss the resize.
        if (auto const layout = square_pad_layout_from_task(run.task); layout && layout->applied)
            decoded = TRY(image::pictures().undo_square_pad(decoded, *layout));
    }
    if (!run.expected_size)
        return decoded;
    auto const [width, height] = *run.expected_size;
    // The exact size needs no resampling, and a size of zero or less cannot be a target.
    if (width <= 0 || height <= 0 || (decoded.width() == width && decoded.height() == height))
        return decoded;
    auto const actual_ratio = static_cast<float>(decoded.width()) / static_cast<float>(decoded.height());
    auto const expected_ratio = static_cast<float>(width) / static_cast<float>(height);
    // A 1024 x 1024 result for 1000 x 1010 differs by about 0.01 and is stretched to fit. For 1200
    // x 1000 the ratios differ by 0.2, so it keeps its size and a warning is logged, because
    // stretching would visibly distort it.
    if (std::abs(actual_ratio - expected_ratio) <= kAspectTolerance)
        return image::pictures().resize_lanczos3(decoded, width, height);
    app_log::warn(kTargetCloudArtifacts, fmt::runtime(kWarnAspectMismatch), run.task.id, decoded.width(), decoded.height(), width, height);
    return decoded;
}

std::optional<std::pair<int, int>> expected_size_for(Task const& task)
{
    if (!is_one_of(kSquarePadProducts, task.product_type))
        return std::nullopt;
    // The recorded layout is preferred because it holds the size before padding; the input picture
    // is measured only without one.
    if (auto const layout = square_pad_layout_from_task(task))
        return std::pair {static_cast<int>(layout->original_width), static_cast<int>(layout->original_height)};
    auto const source = input_text(task, "source_image");
    auto const name = source ? source : input_text(task, "image");
    if (!name)
        return std::nullopt;
    auto const dimensions = image::pictures().read_dimensions(*name);
    // An unreadable picture is no error here: the result is then kept at its own size.
    return dimensions ? std::optional(*dimensions) : std::nullopt;
}

// All artifacts stitched top to bottom into one image; none when one of
// them has no http(s) address.
AppResult<std::optional<json>> try_stitch(Run const& run, std::vector<json> const& artifacts)
{
    std::vector<image::Picture> images;
    for (auto const& artifact : artifacts) {
        auto const url = http_url_of(artifact);
        if (!url)
            continue;
        // A failed download or decode fails the whole conversion; it does not fall back to saving
        // the images separately.
        auto const body = TRY(download_cloud_artifact_body(run.client, *url));
        auto decoded = image::pictures().decode_bytes(body);
        if (!decoded)
            return format_error(kErrorDecodeStitch, decoded.error().message);
        images.push_back(std::move(*decoded));
    }
    // A shorter list means an address was missing. Returning none, not an error, makes the caller
    // save the artifacts one by one.
    if (images.size() != artifacts.size())
        return std::nullopt;
    auto const stitched = TRY(image::pictures().stack_at_widest(images));
    auto const extension = run.target_format ? *run.target_format : extension_from_input_image(run.task).value_or("png");
    // Written as position 0, so in overwrite mode the stitched image replaces the input file.
    auto const path = TRY(write_result(
        run, 0, MediaKind::Image, extension, [&](fs::path const& target) { return image::pictures().encode_for_path(stitched, target); }));
    // The stitched file has several sources, but only the first address is recorded.
    auto const first_url = artifacts.front().value("url", std::string());
    return json::array({asset(MediaKind::Image, path, "primary", first_url)});
}

AppResult<json> save_artifact(Run const& run, json const& artifact, std::uint64_t position, std::string const& url)
{
    auto role = std::string("additional");
    // A role given by the artifact wins over the one derived from its position.
    if (auto const given = artifact.find("role");
        given != artifact.end() && given->is_string() && !trim_unicode(given->get_ref<std::string const&>()).empty())
        role = std::string(trim_unicode(given->get_ref<std::string const&>()));
    else if (position == 0)
        role = "primary";

    auto body = download_cloud_artifact_body(run.client, url);
    if (!body) {
        auto const message = fmt::format(fmt::runtime(kErrorArtifactDownload), run.task.id, url_without_query(url), body.error().message);
        app_log::warn(kTargetCloudArtifacts, "{}", message);
        return app_error(message);
    }

    if (is_video_artifact(artifact)) {
        auto extension = extension_from_url_or_artifact(artifact, url);
        if (!is_one_of(kVideoExtensions, extension))
            extension = "mp4";
        auto const path
            = write_result(run, position, MediaKind::Video, extension, [&](fs::path const&) { return AppResult<std::string>(*body); });
        if (!path)
            return format_error(kErrorWriteVideo, path_text(run.folder / build_output_stem(run.task, run.policy, position, extension)),
                path.error().message);
        // The muxer works on files, so the video has to be written first. If it fails, the
        // conversion fails too, so a video lacking its audio is not reported as a result.
        if (run.task.product_type == kPreciseAnalysisProduct) {
            if (auto muxed = mux_source_reference_audio_into_generated_video(run.task, *path); !muxed) {
                app_log::warn(kTargetCloudArtifacts, fmt::runtime(kWarnRemuxFailed), run.task.id, muxed.error().message);
                return std::unexpected(muxed.error());
            }
        }
        return asset(MediaKind::Video, *path, role, url);
    }

    auto const extension = image_extension(run, artifact, url);
    // Decoding and fitting happen inside the encoder, where the target path is known, both for the
    // error text and for choosing the format.
    auto const path = TRY(write_result(run, position, MediaKind::Image, extension, [&](fs::path const& target) -> AppResult<std::string> {
        auto decoded = image::pictures().decode_bytes(*body);
        if (!decoded)
            return format_error(kErrorDecodeImage, path_text(target), decoded.error().message);
        auto const fitted = TRY(fit_to_expected(run, std::move(*decoded)));
        return image::pictures().encode_for_path(fitted, target);
    }));
    return asset(MediaKind::Image, path, role, url);
}

AppResult<fs::path> output_folder(std::string const& output_dir, std::optional<std::string> const& primary_input)
{
    // "0" and "1" are modes, not folders: both save beside the primary input, and "1" also lets
    // the first result replace it. Any other text is the folder itself.
    if (output_dir != "0" && output_dir != "1")
        return fs::path(output_dir);
    if (!primary_input)
        return app_error(std::string(kErrorNoPrimaryInput));
    auto folder = fs::path(*primary_input).parent_path();
    // A bare file name such as "a.png" has no parent, so there is no folder to save in.
    if (folder.empty())
        return app_error(std::string(kErrorNoInputFolder));
    // Brush-edit inputs live in a ".tmp" subfolder of the real output folder.
    if (folder.filename() == ".tmp" && !folder.parent_path().empty())
        folder = folder.parent_path();
    return folder;
}

AppResult<void> materialize_locked(
    products::ProductManager const& catalog, Task const& task, json& output, std::vector<json> const& artifacts)
{
    auto const product = catalog.get_product(task.product_type);
    if (!product)
        return format_error(kErrorProductNotFound, task.product_type);
    auto const output_dir = input_text(task, "output_dir");
    // Without an output folder nothing is downloaded; the remote addresses themselves go into the
    // output.
    if (!output_dir) {
        merge_remote_http_artifacts_into_snapshot(output, artifacts);
        return {};
    }
    auto const primary_input = materialize_primary_file_path(task);
    auto const folder = TRY(output_folder(*output_dir, primary_input));
    std::error_code error;
    if (!fs::exists(folder, error)) {
        if (fs::create_directories(folder, error); error)
            return format_error(kErrorCreateFolder, path_text(folder), error.message());
    }
    // Built before anything is saved, because the expected size may be read from the input
    // picture, which overwrite mode replaces with the first result. A download client that cannot
    // be built also ends the conversion here.
    Run run {.task = task,
        .policy = product->output_policy,
        .folder = folder,
        .overwrite = *output_dir == "1",
        .primary_input = primary_input,
        .target_format = std::nullopt,
        .expected_size = expected_size_for(task),
        .client = TRY(download_client())};
    // Formats outside the list are ignored, and the extension is then chosen as if none had been
    // requested.
    if (auto const format = input_text(task, "target_format"); format && is_one_of(kTargetFormats, ascii_lowercase(*format)))
        run.target_format = ascii_lowercase(*format);

    // Only the JSON value true turns stitching on; the text "true" does not.
    auto const stitch = task.input.is_object() && task.input.value("detail_vertical_stitch", json()) == json(true);
    if (task.product_type == kDetailImageProduct && stitch && artifacts.size() >= 2) {
        if (auto const stitched = TRY(try_stitch(run, artifacts))) {
            write_assets(output, *stitched);
            return {};
        }
    }

    auto assets = json::array();
    // Positions count artifacts without an address too. If the first has none, the second is still
    // saved with "_1", is "additional" by default and does not overwrite the input.
    for (std::uint64_t position = 0; position < artifacts.size(); ++position) {
        auto const url = http_url_of(artifacts[position]);
        // The first failure ends the loop and the call; files saved before it stay on disk, but
        // the caller's output does not mention them.
        if (url)
            assets.push_back(TRY(save_artifact(run, artifacts[position], position, *url)));
    }
    if (!assets.empty())
        write_assets(output, assets);
    return {};
}

} // namespace

AppResult<void> materialize_cloud_artifacts_if_needed(TaskService const& tasks, products::ProductManager const& catalog, Task const& task,
    infra::cloud_api::CloudTaskResponse const& reply, json& output)
{
    // A reply without artifacts is a success that leaves the output as it was.
    if (!reply.output || !reply.output->is_object())
        return {};
    auto const artifacts = reply.output->find("artifacts");
    if (artifacts == reply.output->end() || !artifacts->is_array() || artifacts->empty())
        return {};

    // Held for the whole conversion, so a second call for the same task waits and then finds the
    // result in the cache instead of saving numbered duplicates. The shared pointer must be
    // declared before the lock, so that the mutex outlives it.
    auto const mutex = task_mutex(task.id);
    std::lock_guard lock(*mutex);
    ResultCache::Key key {task.id, reply.id};
    if (auto const cached = result_cache().find(key)) {
        copy_result_keys(*cached, output);
        return {};
    }
    // Covers tasks that are finished in storage but not in this process's cache, as after a
    // restart. If the lookup itself fails, the conversion simply goes ahead.
    if (auto const stored = tasks.get_task(task.id); stored && *stored && (*stored)->status == TaskStatus::Success) {
        if ((*stored)->output)
            copy_result_keys(*(*stored)->output, output);
        return {};
    }

    // All changes go to a copy, so after an error the caller's output is untouched.
    auto converted = output;
    TRY_VOID(materialize_locked(catalog, task, converted, dedupe_artifacts_by_http_url(artifacts->get<std::vector<json>>())));
    output = std::move(converted);
    // Stored only after success, so a failed conversion is tried again on the next call.
    if (output.is_object())
        result_cache().store(std::move(key), result_entry(output));
    return {};
}

AppResult<void> mux_source_reference_audio_into_generated_video(Task const& task, fs::path const& video)
{
    // Adding audio is optional: without a reference video the generated one stays as it is.
    auto const source = input_text(task, "source_reference_video_path");
    if (!source)
        return {};
    std::error_code error;
    if (!fs::is_regular_file(*source, error))
        return format_error(kErrorReferenceVideoMissing, *source);

    auto const has_audio = infra::media::probe_has_audio_stream(*source);
    if (!has_audio)
        return std::unexpected(has_audio.error().worded(kErrorFfprobeCannotRun, kErrorAudioProbe));
    // A silent reference has nothing to add, which is a success and not an error.
    if (!*has_audio)
        return {};

    TRY_VOID(infra::ffmpeg::ensure_tools_available());
    auto temporary = video;
    // Changes "clip.mp4" to "clip.tmp_mux.mp4" in the same folder, so that the rename below stays
    // within one file system.
    temporary.replace_extension("tmp_mux.mp4");
    // Clears what an interrupted earlier run may have left; a file that is not there is no error.
    fs::remove(temporary, error);
    auto const muxed = infra::media::run_ffmpeg_mux_audio(video.string(), *source, temporary.string());
    if (!muxed) {
        fs::remove(temporary, error);
        return std::unexpected(muxed.error().worded(kErrorMuxCannotStart, kErrorMuxFailed));
    }
    // The generated video is replaced only once the muxed file is complete; until then it stays
    // intact.
    if (fs::rename(temporary, video, error); error)
        return format_error(kErrorMuxReplace, path_text(video), error.message());
    return {};
}

} // namespace velmora::core::cloud_artifacts
