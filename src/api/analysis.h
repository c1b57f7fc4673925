/*
 * Defines the JSON shape of each analysis and prompt command and declares the functions that run
 * them. Each payload struct pairs its C++ members with a kJson table that gives the JSON name, the
 * target member, the reader and whether the field is required. A payload is filled through its
 * table first and then handed, with the app state, to its function, which returns JSON or an
 * error. Most payloads wrap a cloud request record, so the values read from JSON can be sent on
 * without copying them field by field.
 */
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/cloud_api/model_display_prompts.h"
#include "infra/cloud_api/product_analysis.h"
#include "infra/cloud_api/product_set_prompts.h"
#include "infra/cloud_api/video_prompts.h"
#include "infra/json/json_record.h"

namespace velmora::app {
// Declared only, since the functions below take it by reference; users of this header are spared
// the app state's own header.
class AppState;
}

// Bodies of the cloud analysis and prompt commands. The payload carries the
// user's token, which goes only into the request's Authorization header.
namespace velmora::api::analysis {

using namespace infra::json::records;
namespace cloud = infra::cloud_api;
namespace json = infra::json;

// One product image to analyse. The fields sit directly in the struct, as the cloud call takes
// them as separate arguments and not as a request record.
struct AnalyzeProductImagePayload {
    std::string access_token;
    std::string image_path;
    // Empty when the caller names no language; the choice is then left to the cloud call, as
    // nothing here fills in a default.
    std::optional<std::string> generation_language;

    // The table must come after the members it points to: the initialiser of a static member sees
    // only the names declared before it in the class. The quoted names are what callers send, so
    // renaming a C++ member leaves the JSON as it was, while changing a quoted name breaks
    // callers.
    static constexpr auto kJson = json_record("AnalyzeProductImagePayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &AnalyzeProductImagePayload::access_token, json::read_string, Presence::Required),
        json_field("imagePath", &AnalyzeProductImagePayload::image_path, json::read_path, Presence::Required),
        json_field("generationLanguage", &AnalyzeProductImagePayload::generation_language, json::read_optional_string));
};

// Serves three commands, the plans for main images, detail screens and A+ modules, despite its
// name. A field added or made required here changes the input of all three.
struct PlanMainImageTypesPayload {
    std::string access_token;
    // Filled field by field from the JSON and then passed whole to the cloud call.
    cloud::MainImageTypesPlanRequest request;

    using Request = cloud::MainImageTypesPlanRequest;
    using Self = PlanMainImageTypesPayload;
    // The JSON is flat although the C++ is not: nested joins two member pointers, so "platform" at
    // the top level lands in request.platform. Only the token stays outside the request. This
    // record is declared ObjectOrArray, as is the last one in this header; the other nine are
    // ObjectOrShortArray, so a copied table needs its layout checked. The candidates list is read
    // element by element with the reader of its own item record. The plan count is unsigned and
    // may be null or left out.
    static constexpr auto kJson = json_record("PlanMainImageTypesPayload", RecordLayout::ObjectOrArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("platform", nested(&Self::request, &Request::platform), json::read_string, Presence::Required),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("productImagePath", nested(&Self::request, &Request::product_image_path), json::read_path, Presence::Required),
        json_field("candidates", nested(&Self::request, &Request::candidates),
            list_of(json::read_record<cloud::MainImageTypePlanCandidateItem>), Presence::Required),
        json_field("planCount", nested(&Self::request, &Request::plan_count), nullable(json::read_u32)),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Input for the prompts of a whole product set: the product, its images, and the main and detail
// image types wanted.
struct GenerateProductSetPromptsPayload {
    std::string access_token;
    // The cloud request takes its values from the table below; the token is kept beside it because
    // the request functions take it as an argument of its own.
    cloud::ProductSetPromptsRequest request;

    using Request = cloud::ProductSetPromptsRequest;
    using Self = GenerateProductSetPromptsPayload;
    // The lists are required, so a caller with no extra or reference images has to send the field
    // all the same. The four rule switches are different: they are optional booleans, which lets
    // the request tell a switch that was not sent from one sent as false. Both languages may be
    // left out too. The two image path lists go through the path list reader, while the type lists
    // are plain strings, since they name kinds of image and not files.
    static constexpr auto kJson = json_record("GenerateProductSetPromptsPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("platform", nested(&Self::request, &Request::platform), json::read_string, Presence::Required),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("productImagePath", nested(&Self::request, &Request::product_image_path), json::read_path, Presence::Required),
        json_field("extraProductImagePaths", nested(&Self::request, &Request::extra_product_image_paths), json::read_path_list,
            Presence::Required),
        json_field(
            "referenceImagePaths", nested(&Self::request, &Request::reference_image_paths), json::read_path_list, Presence::Required),
        json_field("mainImageTypes", nested(&Self::request, &Request::main_image_types), json::read_string_list, Presence::Required),
        json_field("detailImageTypes", nested(&Self::request, &Request::detail_image_types), json::read_string_list, Presence::Required),
        json_field("detailStructuredLayout", nested(&Self::request, &Request::detail_structured_layout), json::read_optional_bool),
        json_field("amazonAPlusModuleRules", nested(&Self::request, &Request::amazon_a_plus_module_rules), json::read_optional_bool),
        json_field("marketingContentTypeRules", nested(&Self::request, &Request::marketing_content_type_rules), json::read_optional_bool),
        json_field(
            "marketingAdPlatformTypeRules", nested(&Self::request, &Request::marketing_ad_platform_type_rules), json::read_optional_bool),
        json_field("generationLanguage", nested(&Self::request, &Request::generation_language), json::read_optional_string),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Input for the prompt of a single detail screen, along with the screens around it: the shared
// design, the order of the screens and their prompts.
struct GenerateDetailScreenPromptPayload {
    std::string access_token;
    // Shares many field names with the product set request but is a separate type, so a field
    // added to one does not appear in the other.
    cloud::DetailScreenPromptRequest request;

    using Request = cloud::DetailScreenPromptRequest;
    using Self = GenerateDetailScreenPromptPayload;
    // The design snapshot is read as one string and is not parsed here, so a caller holding it as
    // an object must send it as text. The target index is a signed 32-bit number. The order and
    // the prompts are read as two independent lists of strings; the table sets no relation between
    // their lengths, or between them and the index. Only the two languages may be left out.
    static constexpr auto kJson = json_record("GenerateDetailScreenPromptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("platform", nested(&Self::request, &Request::platform), json::read_string, Presence::Required),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("productImagePath", nested(&Self::request, &Request::product_image_path), json::read_path, Presence::Required),
        json_field("extraProductImagePaths", nested(&Self::request, &Request::extra_product_image_paths), json::read_path_list,
            Presence::Required),
        json_field(
            "referenceImagePaths", nested(&Self::request, &Request::reference_image_paths), json::read_path_list, Presence::Required),
        json_field(
            "unifiedDesignSnapshot", nested(&Self::request, &Request::unified_design_snapshot), json::read_string, Presence::Required),
        json_field("targetScreenIndex", nested(&Self::request, &Request::target_screen_index), json::read_i32, Presence::Required),
        json_field("screenOrder", nested(&Self::request, &Request::screen_order), json::read_string_list, Presence::Required),
        json_field("screenPrompts", nested(&Self::request, &Request::screen_prompts), json::read_string_list, Presence::Required),
        json_field("generationLanguage", nested(&Self::request, &Request::generation_language), json::read_optional_string),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Two images, a base and a scene, and a language for the prompt. Like the image analysis payload
// it has no request record, so it does not fit the prompt template and its command passes each
// field itself.
struct GenerateProductScenePromptPayload {
    std::string access_token;
    std::string base_image_path;
    std::string scene_image_path;
    // Left empty when not sent, and passed on as it is.
    std::optional<std::string> prompt_language;

    using Self = GenerateProductScenePromptPayload;
    // Self is the struct itself, which keeps the rows short. With no nested request the member
    // pointers are direct. Both paths are required.
    static constexpr auto kJson = json_record("GenerateProductScenePromptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("baseImagePath", &Self::base_image_path, json::read_path, Presence::Required),
        json_field("sceneImagePath", &Self::scene_image_path, json::read_path, Presence::Required),
        json_field("promptLanguage", &Self::prompt_language, json::read_optional_string));
};

// Paths are read with the path reader: a NUL byte would make the system
// open another file than the one named.
struct GenerateEcomModelDisplayPromptPayload {
    // Goes to the cloud call as a separate argument, never as part of the request record below.
    std::string access_token;
    // The type must be the one that generate_ecom_model_display_prompt_async takes, as the shared
    // template passes this member straight to it.
    cloud::EcomModelDisplayPromptRequest request;

    using Request = cloud::EcomModelDisplayPromptRequest;
    using Self = GenerateEcomModelDisplayPromptPayload;
    // The base and reference images are required, but the scene image is not: nullable wraps the
    // path reader, so null is accepted while a real value still passes the path checks. Using the
    // plain optional string reader instead would lose those checks.
    static constexpr auto kJson = json_record("GenerateEcomModelDisplayPromptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("baseImagePath", nested(&Self::request, &Request::base_image_path), json::read_path, Presence::Required),
        json_field("referenceImagePath", nested(&Self::request, &Request::reference_image_path), json::read_path, Presence::Required),
        json_field("sceneImagePath", nested(&Self::request, &Request::scene_image_path), nullable(json::read_path)),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Input for a prompt built around one selling point, hence the single targetSellingPoint where
// other payloads have sellingPoints.
struct GenerateSellingPointConversionPromptPayload {
    std::string access_token;
    // Holds everything except the token, so the shared template can send it unchanged.
    cloud::SellingPointConversionPromptRequest request;

    using Request = cloud::SellingPointConversionPromptRequest;
    using Self = GenerateSellingPointConversionPromptPayload;
    // Differs from its neighbours in what may be missing. The extra image paths may be left out
    // here, while the product set, detail screen, main video and spoken video payloads require
    // them. The generation language is required here and is a plain string, while the product set
    // and detail screen payloads make it optional. The platform is sent as "platformId", not
    // "platform".
    static constexpr auto kJson = json_record("GenerateSellingPointConversionPromptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("baseImagePath", nested(&Self::request, &Request::base_image_path), json::read_path, Presence::Required),
        json_field("extraProductImagePaths", nested(&Self::request, &Request::extra_product_image_paths), json::read_path_list),
        json_field("platformId", nested(&Self::request, &Request::platform_id), json::read_string, Presence::Required),
        json_field("generationLanguage", nested(&Self::request, &Request::generation_language), json::read_string, Presence::Required),
        json_field("aspectRatio", nested(&Self::request, &Request::aspect_ratio), json::read_string, Presence::Required),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("targetSellingPoint", nested(&Self::request, &Request::target_selling_point), json::read_string, Presence::Required),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Input for the script of a product video: the images, the modules that compose it, its length and
// its sound and caption switches.
struct GenerateMainProductVideoScriptPayload {
    std::string access_token;
    // Each row of the table below except the token writes into this record.
    cloud::MainProductVideoScriptRequest request;

    using Request = cloud::MainProductVideoScriptRequest;
    using Self = GenerateMainProductVideoScriptPayload;
    // The two switches are not alike: narration must be sent, while subtitles may be left out.
    // Both use the plain boolean reader and not the optional one used for the product set's
    // switches. The first frame image may be null, and a path that is given still goes through the
    // path reader. The duration is a whole number of seconds, so a length such as 7.5 has no place
    // here.
    static constexpr auto kJson = json_record("GenerateMainProductVideoScriptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("baseImagePath", nested(&Self::request, &Request::base_image_path), json::read_path, Presence::Required),
        json_field("firstFrameImagePath", nested(&Self::request, &Request::first_frame_image_path), nullable(json::read_path)),
        json_field("extraProductImagePaths", nested(&Self::request, &Request::extra_product_image_paths), json::read_path_list,
            Presence::Required),
        json_field("compositionModules", nested(&Self::request, &Request::composition_modules), json::read_string_list, Presence::Required),
        json_field("durationSeconds", nested(&Self::request, &Request::duration_seconds), json::read_i32, Presence::Required),
        json_field("generationLanguage", nested(&Self::request, &Request::generation_language), json::read_string, Presence::Required),
        json_field("narrationEnabled", nested(&Self::request, &Request::narration_enabled), json::read_bool, Presence::Required),
        json_field("subtitlesEnabled", nested(&Self::request, &Request::subtitles_enabled), json::read_bool),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Input for a video in which a host presents the product; it adds the picture format and a
// description of the host to the product fields.
struct GenerateSpokenCommerceVideoPromptPayload {
    std::string access_token;
    // Passed by reference to the request function, so the payload must live until the command
    // returns.
    cloud::SpokenCommerceVideoPromptRequest request;

    using Request = cloud::SpokenCommerceVideoPromptRequest;
    using Self = GenerateSpokenCommerceVideoPromptPayload;
    // Only the prompt language may be left out. The resolution, the ratio and the four host labels
    // are read as free text: no list of permitted values is kept here, so a new value needs no
    // change to this table. The extra image paths must be sent even when there are none.
    static constexpr auto kJson = json_record("GenerateSpokenCommerceVideoPromptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("baseImagePath", nested(&Self::request, &Request::base_image_path), json::read_path, Presence::Required),
        json_field("extraProductImagePaths", nested(&Self::request, &Request::extra_product_image_paths), json::read_path_list,
            Presence::Required),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("generationLanguage", nested(&Self::request, &Request::generation_language), json::read_string, Presence::Required),
        json_field("durationSeconds", nested(&Self::request, &Request::duration_seconds), json::read_i32, Presence::Required),
        json_field("resolution", nested(&Self::request, &Request::resolution), json::read_string, Presence::Required),
        json_field("ratio", nested(&Self::request, &Request::ratio), json::read_string, Presence::Required),
        json_field("hostGenderLabel", nested(&Self::request, &Request::host_gender_label), json::read_string, Presence::Required),
        json_field("hostSkinLabel", nested(&Self::request, &Request::host_skin_label), json::read_string, Presence::Required),
        json_field("hostAgeLabel", nested(&Self::request, &Request::host_age_label), json::read_string, Presence::Required),
        json_field("hostRaceLabel", nested(&Self::request, &Request::host_race_label), json::read_string, Presence::Required),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// Input for a storyboard that follows a reference video but shows the caller's product, with a
// character image if wanted.
struct GenerateViralVideoReplicaStoryboardPromptPayload {
    std::string access_token;
    // Carries the video as a path, like the images; no file is opened while the payload is read by
    // this table's rows.
    cloud::ViralVideoReplicaStoryboardPromptRequest request;

    using Request = cloud::ViralVideoReplicaStoryboardPromptRequest;
    using Self = GenerateViralVideoReplicaStoryboardPromptPayload;
    // The reference video and the base image are both required. The extra images may be left out,
    // and the character image may also be null. The duration is a signed whole number; the table
    // sets no range for it.
    static constexpr auto kJson = json_record("GenerateViralVideoReplicaStoryboardPromptPayload", RecordLayout::ObjectOrShortArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("referenceVideoPath", nested(&Self::request, &Request::reference_video_path), json::read_path, Presence::Required),
        json_field("baseImagePath", nested(&Self::request, &Request::base_image_path), json::read_path, Presence::Required),
        json_field("extraProductImagePaths", nested(&Self::request, &Request::extra_product_image_paths), json::read_path_list),
        json_field("characterImagePath", nested(&Self::request, &Request::character_image_path), nullable(json::read_path)),
        json_field("durationSeconds", nested(&Self::request, &Request::duration_seconds), json::read_i32, Presence::Required),
        json_field("productName", nested(&Self::request, &Request::product_name), json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&Self::request, &Request::selling_points), json::read_string, Presence::Required),
        json_field("promptLanguage", nested(&Self::request, &Request::prompt_language), json::read_optional_string));
};

// The smallest of the payloads that wrap a request: a video, its length and the name of the
// subject to replace. It takes no product image and no language.
struct GenerateVideoProductReplaceStoryboardScriptPayload {
    std::string access_token;
    cloud::VideoProductReplaceStoryboardScriptRequest request;

    using Request = cloud::VideoProductReplaceStoryboardScriptRequest;
    using Self = GenerateVideoProductReplaceStoryboardScriptPayload;
    // The duration is read as a floating-point number here, so 7.5 seconds is kept exactly, where
    // the other video payloads take whole seconds. Every field is required. The layout is
    // ObjectOrArray, as for the planning payload.
    static constexpr auto kJson = json_record("GenerateVideoProductReplaceStoryboardScriptPayload", RecordLayout::ObjectOrArray,
        json_field("accessToken", &Self::access_token, json::read_string, Presence::Required),
        json_field("referenceVideoPath", nested(&Self::request, &Request::reference_video_path), json::read_path, Presence::Required),
        json_field("durationSeconds", nested(&Self::request, &Request::duration_seconds), json::read_f64, Presence::Required),
        json_field("replaceSubjectName", nested(&Self::request, &Request::replace_subject_name), json::read_string, Presence::Required));
};

// As with all the functions below, success holds the cloud's answer already written as ordered
// JSON, and a failure holds the error of the cloud request.
core::AppResult<nlohmann::ordered_json> analyze_product_image(app::AppState const& state, AnalyzeProductImagePayload const& payload);
// Together with the next two functions this takes one payload type, so the same input can be
// planned for each; the function called decides which endpoint receives it.
core::AppResult<nlohmann::ordered_json> plan_main_image_types(app::AppState const& state, PlanMainImageTypesPayload const& payload);
core::AppResult<nlohmann::ordered_json> plan_detail_image_screens(app::AppState const& state, PlanMainImageTypesPayload const& payload);
core::AppResult<nlohmann::ordered_json> plan_amazon_a_plus_modules(app::AppState const& state, PlanMainImageTypesPayload const& payload);
// Handles the whole set in one request, while the next function asks for one screen at a time.
core::AppResult<nlohmann::ordered_json> generate_product_set_prompts(
    app::AppState const& state, GenerateProductSetPromptsPayload const& payload);
core::AppResult<nlohmann::ordered_json> generate_detail_screen_prompt(
    app::AppState const& state, GenerateDetailScreenPromptPayload const& payload);
// Takes its own payload without a request record; the order of its two image paths is what tells
// the base from the scene.
core::AppResult<nlohmann::ordered_json> generate_product_scene_prompt(
    app::AppState const& state, GenerateProductScenePromptPayload const& payload);
// This and the functions below it share one implementation, so a new command of this kind needs a
// payload with access_token and request, a cloud function with matching arguments, and a one-line
// body.
core::AppResult<nlohmann::ordered_json> generate_ecom_model_display_prompt(
    app::AppState const& state, GenerateEcomModelDisplayPromptPayload const& payload);
core::AppResult<nlohmann::ordered_json> generate_selling_point_conversion_prompt(
    app::AppState const& state, GenerateSellingPointConversionPromptPayload const& payload);
core::AppResult<nlohmann::ordered_json> generate_main_product_video_script(
    app::AppState const& state, GenerateMainProductVideoScriptPayload const& payload);
core::AppResult<nlohmann::ordered_json> generate_spoken_commerce_video_prompt(
    app::AppState const& state, GenerateSpokenCommerceVideoPromptPayload const& payload);
core::AppResult<nlohmann::ordered_json> generate_viral_video_replica_storyboard_prompt(
    app::AppState const& state, GenerateViralVideoReplicaStoryboardPromptPayload const& payload);
// The payload's duration may be fractional, unlike that of the three other video commands above.
core::AppResult<nlohmann::ordered_json> generate_video_product_replace_storyboard_script(
    app::AppState const& state, GenerateVideoProductReplaceStoryboardScriptPayload const& payload);

} // namespace velmora::api::analysis
