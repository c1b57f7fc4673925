/*
 * Turns video prompt requests into multipart forms and posts them through post_analysis_form,
 * which yields the prompt response. Each generator reads the base picture, or for a product
 * replacement the reference video, before it starts the form, so an unreadable one ends the call
 * early. Text fields come next, then that file, then the remaining media. Extra pictures pass
 * through cleaned_picture_entries and then append_capped_extra_pictures, which holds them to a
 * limit. The stop token is handed only to the final post, so the file reads before it do not
 * consult it.
 */
#include "infra/cloud_api/video_prompts.h"

#include <array>
#include <charconv>

#include "core/base/error_format.h"
#include "infra/cloud_api/media_mime.h"

namespace velmora::infra::cloud_api {

using core::AppResult;
using core::format_error;

namespace {

// The read failure is worded by the walk, which knows the entry's position.
constexpr FilePartRule kExtraImageRule {"extra.png", guess_image_mime, "{}"};
constexpr FilePartRule kFirstFrameRule {"first_frame.png", guess_image_mime, "failed to read first frame image file: {}"};
constexpr FilePartRule kCharacterImageRule {"character.png", guess_image_mime, "failed to read character image: {}"};
constexpr FilePartRule kReferenceVideoRule {"ref.mp4", guess_multipart_main_mime, "failed to read reference video file: {}"};

// The path trimmed of white space; a blank one counts as none.
std::optional<std::string> trimmed_path(std::optional<std::string> const& path)
{
    if (!path)
        return std::nullopt;
    auto const trimmed = core::trim_unicode(*path);
    return trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
}

} // namespace

std::vector<std::string> cleaned_picture_entries(std::vector<std::string> const& entries)
{
    std::vector<std::string> cleaned;
    for (auto const& entry : entries)
        if (auto const trimmed = core::trim_unicode(entry); !trimmed.empty())
            cleaned.emplace_back(trimmed);
    return cleaned;
}

// With a cap of 2 and the entries URL, missing file, picture file, second URL, the first URL and
// the picture file are taken, the missing file costs nothing and the second URL is left out.
AppResult<void> append_capped_extra_pictures(http::MultipartForm& form, std::vector<std::string> const& entries, std::size_t cap)
{
    std::vector<std::string> urls;
    std::size_t taken = 0;
    // The position is a zero-based index into the list as passed. The generators pass cleaned
    // lists, so blank entries of the original request are not counted in a reported position.
    for (std::size_t position = 0; position < entries.size(); ++position) {
        auto const entry = core::trim_unicode(entries[position]);
        if (entry.empty())
            continue;
        // Tested before the entry is classified, so a file beyond the cap is not opened and cannot
        // fail the call. A cap of zero adds nothing.
        if (taken >= cap)
            break;
        if (is_http_media_url(entry)) {
            urls.emplace_back(entry);
        } else if (names_regular_file(entry)) {
            // A file that exists but cannot be read fails the whole call, while a path that names
            // no regular file is merely skipped.
            auto part = read_file_part("extraProductImage", std::string(entry), kExtraImageRule);
            if (!part)
                return format_error(kReadExtraImageFailed, position, part.error().message);
            std::move(*part).add_to(form);
        } else {
            continue;
        }
        // Reached only by a collected URL or an added file, so both kinds draw on the same cap.
        ++taken;
    }
    // Without URLs the field is left out rather than sent as an empty array. URLs follow the file
    // parts, so order is kept within each kind but not between the two.
    if (!urls.empty())
        form.add_text("extraProductImageUrls", TRY(compact_json(urls, "failed to serialize extraProductImageUrls: {}")));
    return {};
}

std::string duration_seconds_text(double seconds)
{
    // Fixed notation without a precision is the shortest round-trip form.
    std::array<char, 400> text {};
    // 400 characters hold any finite double in this notation: the largest has 309 digits, and the
    // tiniest need fewer than 340 characters. to_chars writes no terminator, so the text's end
    // comes from the returned pointer.
    auto const written = std::to_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    return std::string(text.data(), written.ptr);
}

AppResult<ProductScenePromptResponse> generate_main_product_video_script_async(
    std::string_view base_url, std::string_view access_token, MainProductVideoScriptRequest const& request, std::stop_token stop)
{
    auto const first_frame = trimmed_path(request.first_frame_image_path);
    auto const extras = cleaned_picture_entries(request.extra_product_image_paths);

    // The picture is read before the modules are serialized, so when both would fail the picture's
    // error is the one returned.
    auto base_image = TRY(read_file_part("baseImage", request.base_image_path, kBaseImageRule));
    auto modules = TRY(compact_json(request.composition_modules, "invalid composition modules: {}"));
    http::MultipartForm form;
    form.add_text("compositionModules", std::move(modules));
    form.add_text("durationSeconds", std::to_string(request.duration_seconds));
    form.add_text("generationLanguage", request.generation_language);
    form.add_text("narrationEnabled", flag_text(request.narration_enabled));
    form.add_text("subtitlesEnabled", flag_text(request.subtitles_enabled));
    form.add_text("productName", request.product_name);
    form.add_text("sellingPoints", request.selling_points);
    std::move(base_image).add_to(form);

    // The first frame uses up one of the eight places: of ten usable extras, seven are sent with a
    // first frame and eight without.
    auto cap = kMaxMainVideoScriptPictures;
    if (first_frame) {
        // Unlike an extra entry, a first frame that is neither a URL nor a readable file fails the
        // call instead of being skipped.
        if (is_http_media_url(*first_frame))
            form.add_text("firstFrameImageUrl", *first_frame);
        else
            TRY_VOID(add_file_part(form, "firstFrameImage", *first_frame, kFirstFrameRule));
        --cap;
    }
    TRY_VOID(append_capped_extra_pictures(form, extras, cap));
    add_optional_text(form, "promptLanguage", request.prompt_language);
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kMainProductVideoScript, base_url, access_token, std::move(form), std::move(stop));
}

AppResult<ProductScenePromptResponse> generate_spoken_commerce_video_prompt_async(
    std::string_view base_url, std::string_view access_token, SpokenCommerceVideoPromptRequest const& request, std::stop_token stop)
{
    auto const extras = cleaned_picture_entries(request.extra_product_image_paths);
    auto base_image = TRY(read_file_part("baseImage", request.base_image_path, kBaseImageRule));
    http::MultipartForm form;
    form.add_text("productName", request.product_name);
    form.add_text("sellingPoints", request.selling_points);
    form.add_text("generationLanguage", request.generation_language);
    form.add_text("durationSeconds", std::to_string(request.duration_seconds));
    form.add_text("resolution", request.resolution);
    form.add_text("ratio", request.ratio);
    form.add_text("hostGenderLabel", request.host_gender_label);
    form.add_text("hostSkinLabel", request.host_skin_label);
    form.add_text("hostAgeLabel", request.host_age_label);
    form.add_text("hostRaceLabel", request.host_race_label);
    std::move(base_image).add_to(form);
    // The base picture does not count against this cap, so the form carries at most four pictures.
    TRY_VOID(append_capped_extra_pictures(form, extras, kMaxVideoPromptExtraImages));
    add_optional_text(form, "promptLanguage", request.prompt_language);
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kSpokenCommerceVideoPrompt, base_url, access_token, std::move(form), std::move(stop));
}

AppResult<ProductScenePromptResponse> generate_viral_video_replica_storyboard_prompt_async(
    std::string_view base_url, std::string_view access_token, ViralVideoReplicaStoryboardPromptRequest const& request, std::stop_token stop)
{
    auto const reference_video = std::string(core::trim_unicode(request.reference_video_path));
    if (reference_video.empty())
        return core::app_error(std::string(kMissingReferenceVideo));
    auto const extras = cleaned_picture_entries(request.extra_product_image_paths);
    auto const character = trimmed_path(request.character_image_path);

    auto base_image = TRY(read_file_part("baseImage", request.base_image_path, kBaseImageRule));
    http::MultipartForm form;
    form.add_text("durationSeconds", std::to_string(request.duration_seconds));
    form.add_text("productName", request.product_name);
    form.add_text("sellingPoints", request.selling_points);
    std::move(base_image).add_to(form);
    if (is_http_media_url(reference_video))
        form.add_text("referenceVideoUrl", reference_video);
    else
        TRY_VOID(add_file_part(form, "referenceVideo", reference_video, kReferenceVideoRule));
    TRY_VOID(append_capped_extra_pictures(form, extras, kMaxVideoPromptExtraImages));
    // Added after the extras and outside their cap, so the form can hold five pictures: the base,
    // three extras and the character.
    if (character)
        TRY_VOID(add_file_part(form, "referenceImage", *character, kCharacterImageRule));
    add_optional_text(form, "promptLanguage", request.prompt_language);
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kViralVideoReplicaStoryboardPrompt, base_url, access_token, std::move(form), std::move(stop));
}

AppResult<ProductScenePromptResponse> generate_video_product_replace_storyboard_script_async(std::string_view base_url,
    std::string_view access_token, VideoProductReplaceStoryboardScriptRequest const& request, std::stop_token stop)
{
    // There is no URL branch here, unlike the replica request above, so the path has to name a
    // readable file.
    auto reference_video = TRY(read_file_part("referenceVideo", request.reference_video_path, kReferenceVideoRule));
    http::MultipartForm form;
    // The duration is fractional here, so 7.5 is sent as "7.5", where std::to_string with its
    // classic six decimals would give "7.500000".
    form.add_text("durationSeconds", duration_seconds_text(request.duration_seconds));
    form.add_text("replaceSubjectName", request.replace_subject_name);
    std::move(reference_video).add_to(form);
    return post_analysis_form<ProductScenePromptResponse>(
        analysis_endpoints::kVideoProductReplaceStoryboardScript, base_url, access_token, std::move(form), std::move(stop));
}

} // namespace velmora::infra::cloud_api
