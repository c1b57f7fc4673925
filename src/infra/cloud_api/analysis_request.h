#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/text.h"
#include "infra/cloud_api/token_redaction.h"
#include "infra/http_client.h"
#include "infra/json/json_record.h"

// The one exchange every cloud analysis, prompt and OCR request makes: a
// multipart form posted with the caller's bearer token to one endpoint, the
// whole reply read as text and parsed into the endpoint's record.
namespace velmora::infra::cloud_api {

inline constexpr std::string_view kInvalidMultipartMime = "invalid multipart mime: {}";
inline constexpr std::string_view kInvalidVideoMultipartMime = "invalid multipart mime for video: {}";
inline constexpr std::string_view kReadExtraImageFailed = "failed to read extra image {}: {}";
// The detail of a send failure for a token that would break its header line.
inline constexpr std::string_view kTokenNotAHeaderValue = "the access token is not a valid header value";
inline constexpr std::string_view kAnalysisReplyOverLimit = "the reply is over the limit of {} bytes";
inline constexpr std::size_t kAnalysisStatusBodyCharacters = 1200;
// The largest file a form carries: above the 50 MiB the video pickers allow.
inline constexpr std::uint64_t kMaxAnalysisFileBytes = 64u << 20;
// The replies are small JSON records; decoded bytes are counted.
inline constexpr std::size_t kMaxAnalysisReplyBytes = 8u << 20;
inline constexpr std::size_t kAnalysisParseBodyCharacters = 240;
inline constexpr std::size_t kAnalysisLongParseBodyCharacters = 400;

// One endpoint below the service's base URL, its time-out for the whole
// exchange and the four texts its failures read as.
struct AnalysisEndpoint {
    std::string_view path;
    std::chrono::seconds timeout;
    std::string_view send_failed;
    std::string_view read_failed;
    std::string_view status_failed;
    std::string_view parse_failed;
    std::size_t parse_body_characters = kAnalysisParseBodyCharacters;
};

namespace analysis_endpoints {

using std::chrono::seconds;

inline constexpr AnalysisEndpoint kProductImage {"/analysis/product-image", seconds(120), "failed to analyze product image: {}",
    "failed to read analysis response body: {}", "cloud analysis failed ({}): {}", "failed to parse analysis response: {}; body={}"};
inline constexpr AnalysisEndpoint kMainImageTypesPlan {"/analysis/main-image-types-plan-multipart", seconds(120),
    "failed to plan main image types: {}", "failed to read main image types plan response: {}",
    "cloud main image types plan failed ({}): {}", "failed to parse main image types plan response: {}; body={}"};
inline constexpr AnalysisEndpoint kDetailImageScreensPlan {"/analysis/detail-image-screens-plan-multipart", seconds(120),
    "failed to plan detail image screens: {}", "failed to read detail image screens plan response: {}",
    "cloud detail image screens plan failed ({}): {}", "failed to parse detail image screens plan response: {}; body={}"};
inline constexpr AnalysisEndpoint kAmazonAPlusModulesPlan {"/analysis/amazon-a-plus-modules-plan-multipart", seconds(120),
    "failed to plan Amazon A+ modules: {}", "failed to read Amazon A+ modules plan response: {}",
    "cloud Amazon A+ modules plan failed ({}): {}", "failed to parse Amazon A+ modules plan response: {}; body={}"};
inline constexpr AnalysisEndpoint kProductSetPrompts {"/analysis/product-set-prompts-multipart", seconds(120),
    "failed to generate product set prompts: {}", "failed to read product set prompts response: {}",
    "cloud product set prompts failed ({}): {}", "failed to parse product set prompts response: {}; body={}",
    kAnalysisLongParseBodyCharacters};
inline constexpr AnalysisEndpoint kDetailScreenPrompt {"/analysis/product-detail-screen-prompt-multipart", seconds(120),
    "failed to generate detail screen prompt: {}", "failed to read detail screen prompt response: {}",
    "cloud detail screen prompt failed ({}): {}", "failed to parse detail screen prompt response: {}; body={}",
    kAnalysisLongParseBodyCharacters};
inline constexpr AnalysisEndpoint kProductScenePrompt {"/analysis/product-scene-prompt", seconds(120),
    "failed to generate product scene prompt: {}", "failed to read product scene prompt response: {}",
    "cloud product scene prompt failed ({}): {}", "failed to parse product scene prompt response: {}; body={}"};
inline constexpr AnalysisEndpoint kEcomModelDisplayPrompt {"/analysis/ecom-model-display-prompt", seconds(120),
    "failed to generate ecom model display prompt: {}", "failed to read ecom model display prompt response: {}",
    "cloud ecom model display prompt failed ({}): {}", "failed to parse ecom model display prompt response: {}; body={}"};
inline constexpr AnalysisEndpoint kSellingPointConversionPrompt {"/analysis/selling-point-conversion-prompt", seconds(120),
    "failed to generate selling point conversion prompt: {}", "failed to read selling point conversion prompt response: {}",
    "cloud selling point conversion prompt failed ({}): {}", "failed to parse selling point conversion prompt response: {}; body={}"};
inline constexpr AnalysisEndpoint kMainProductVideoScript {"/analysis/main-product-video-script", seconds(120),
    "failed to generate main product video script: {}", "failed to read main product video script response: {}",
    "cloud main product video script failed ({}): {}", "failed to parse main product video script response: {}; body={}"};
inline constexpr AnalysisEndpoint kSpokenCommerceVideoPrompt {"/analysis/spoken-commerce-video-prompt-multipart", seconds(120),
    "failed to generate spoken commerce video prompt: {}", "failed to read spoken commerce video prompt response: {}",
    "cloud spoken commerce video prompt failed ({}): {}", "failed to parse spoken commerce video prompt response: {}; body={}"};
inline constexpr AnalysisEndpoint kViralVideoReplicaStoryboardPrompt {"/analysis/viral-video-replica-storyboard-prompt-multipart",
    seconds(180), "failed to generate viral video replica storyboard prompt: {}", "failed to read viral replica prompt response: {}",
    "cloud viral replica storyboard prompt failed ({}): {}", "failed to parse viral replica prompt response: {}; body={}"};
inline constexpr AnalysisEndpoint kVideoProductReplaceStoryboardScript {"/analysis/video-product-replace-storyboard-script-multipart",
    seconds(180), "failed to generate video product replace storyboard script: {}",
    "failed to read video product replace storyboard script response: {}", "cloud video product replace storyboard script failed ({}): {}",
    "failed to parse video product replace storyboard script response: {}; body={}"};
inline constexpr AnalysisEndpoint kWorkspaceOcr {"/ocr/workspace", seconds(180), "failed to request cloud workspace ocr: {}",
    "failed to read workspace ocr response body: {}", "cloud workspace ocr failed ({}): {}",
    "failed to parse workspace ocr response: {}; body={}"};
inline constexpr AnalysisEndpoint kAssetLibraryImagePrompt {"/analysis/asset-library-image-prompt", seconds(180),
    "failed to analyze asset library image: {}", "failed to analyze asset library image: {}", "cloud asset library prompt failed ({}): {}",
    "failed to parse asset library prompt response: {}; body={}"};
inline constexpr AnalysisEndpoint kAssetLibraryVideoPrompt {"/analysis/asset-library-video-prompt", seconds(300),
    "failed to analyze asset library video: {}", "failed to analyze asset library video: {}", "cloud asset library prompt failed ({}): {}",
    "failed to parse asset library prompt response: {}; body={}"};

} // namespace analysis_endpoints

// How a local file becomes a file part: the name it falls back to, how its
// content type is guessed and the text its read failure reads as.
struct FilePartRule {
    std::string_view default_file_name;
    std::string_view (*guess_mime)(std::string_view file_name);
    std::string_view read_failed;
};

// The part's file name: the last component of `path`, trailing separators
// not counted, when it is valid UTF-8 and not empty; else `fallback`.
std::string part_file_name(std::string_view path, std::string_view fallback);

// A regular file of at most kMaxAnalysisFileBytes read whole, ready to be
// added to a form.
struct FilePart {
    std::string name;
    std::string file_name;
    std::string bytes;
    std::string content_type;

    void add_to(http::MultipartForm& form) &&;
};

[[nodiscard]] core::AppResult<FilePart> read_file_part(std::string name, std::filesystem::path const& path, FilePartRule const& rule);

// Reads the whole file and adds it as the part `name`; nothing is added when
// the read fails.
[[nodiscard]] core::AppResult<void> add_file_part(
    http::MultipartForm& form, std::string name, std::filesystem::path const& path, FilePartRule const& rule);

// The value trimmed of white space, added only when something is left.
void add_optional_text(http::MultipartForm& form, std::string name, std::optional<std::string> const& value);

inline std::string flag_text(bool flag) { return flag ? "true" : "false"; }

// Compact JSON (no blanks, keys in the given order); a value holding text that
// is not UTF-8 fails with `failure` and the writer's text.
[[nodiscard]] core::AppResult<std::string> compact_json(nlohmann::ordered_json const& value, std::string_view failure);

// Whether `path`, trimmed, names an existing regular file (a link to one
// counts).
bool names_regular_file(std::string_view trimmed_path);

// Steps of the exchange up to a 2xx reply: a client of its own with the
// endpoint's time-out, the URL, the POST with the bearer header, the status
// and the whole body, of at most kMaxAnalysisReplyBytes, decoded as UTF-8
// with U+FFFD for invalid bytes. Every quoted body has the token replaced. A
// stop request ends the transfer.
[[nodiscard]] core::AppResult<std::string> exchange_analysis_form(AnalysisEndpoint const& endpoint, std::string_view base_url,
    std::string_view access_token, http::MultipartForm form, std::stop_token stop = {});

// The endpoint's parse-failure text for a reader's message and the body.
core::AppError analysis_parse_failure(
    AnalysisEndpoint const& endpoint, std::string_view access_token, std::string_view message, std::string_view body);

// The exchange, then the body read as `Record` with the strict reader.
template <json::JsonRecord Record>
core::AppResult<Record> post_analysis_form(AnalysisEndpoint const& endpoint, std::string_view base_url, std::string_view access_token,
    http::MultipartForm form, std::stop_token stop = {})
{
    auto const body = TRY(exchange_analysis_form(endpoint, base_url, access_token, std::move(form), std::move(stop)));
    auto record = json::decode_text(body, json::read_record<Record>);
    if (!record)
        return std::unexpected(analysis_parse_failure(endpoint, access_token, record.error().message, body));
    return std::move(*record);
}

// The reply of the prompt endpoints.
struct ProductScenePromptResponse {
    std::string prompt;

    static constexpr auto kJson = json::json_record("ProductScenePromptResponse", json::RecordLayout::ObjectOrArray,
        json::json_field("prompt", &ProductScenePromptResponse::prompt, json::read_string, json::Presence::Required));
};

} // namespace velmora::infra::cloud_api
