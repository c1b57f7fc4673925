/*
 * Builds the forms that ask for a product's set of prompts or for the rewrite of one detail
 * screen, and reads the replies. Both calls read the product picture first, start from
 * product_form, and share append_product_set_prompt_image_fields for the extra and reference
 * pictures. They part at the reply: the set is parsed by hand and tolerates odd fields, while the
 * single screen is decoded as a record by post_analysis_form.
 */
#include "infra/cloud_api/product_set_prompts.h"

#include "infra/cloud_api/analysis_request.h"
#include "infra/cloud_api/media_mime.h"

namespace velmora::infra::cloud_api {

using core::AppResult;

namespace {

constexpr FilePartRule kProductImageRule {"product.png", guess_image_mime, "failed to read product image file: {}"};
constexpr FilePartRule kExtraImageRule {"extra-product.png", guess_image_mime, "failed to read extra product image file: {}"};
constexpr FilePartRule kReferenceImageRule {"reference.png", guess_image_mime, "failed to read reference image file: {}"};

// Adds the file parts of the first `limit` entries and answers their URLs.
AppResult<std::vector<std::string>> append_pictures(http::MultipartForm& form, std::vector<std::string> const& entries, std::size_t limit,
    std::string const& part, FilePartRule const& rule)
{
    std::vector<std::string> urls;
    // The limit applies to positions, not to pictures found. With limit 3 and the entries blank,
    // URL, missing file, good file, the result is one URL: the good file sits at index 3 and is
    // not looked at.
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i) {
        auto const entry = core::trim_unicode(entries[i]);
        if (entry.empty())
            continue;
        // Web addresses are tested first, so they are not checked against the file system.
        if (is_http_media_url(entry))
            urls.emplace_back(entry);
        else if (names_regular_file(entry))
            TRY_VOID(add_file_part(form, part, std::string(entry), rule));
    }
    return urls;
}

// An empty list gives [] and not null, because the value starts as an array.
nlohmann::ordered_json text_list(std::vector<std::string> const& texts)
{
    auto list = nlohmann::ordered_json::array();
    for (auto const& text : texts)
        list.push_back(text);
    return list;
}

// Null means that the value is not an object or lacks the key. A key whose value is JSON null
// still answers a non-null pointer.
json::Value const* member(json::Value const& value, std::string_view key)
{
    auto const* members = value.as_object();
    if (members == nullptr)
        return nullptr;
    json::Value const* found = nullptr;
    for (auto const& item : *members)
        if (item.key == key)
            found = &item.value; // a repeated key answers its last value
    return found;
}

// Presence decides, not usefulness: {"detailPrompt": null, "detail_prompt": "x"} answers the null
// value, and text_or_empty then yields an empty string instead of "x".
json::Value const* camel_or_snake(json::Value const& value, std::string_view camel, std::string_view snake)
{
    auto const* found = member(value, camel);
    return found != nullptr ? found : member(value, snake);
}

// Folds an absent key, a null and a value of another type into the same empty string.
std::string text_or_empty(json::Value const* value)
{
    auto const* text = value != nullptr ? value->as_string() : nullptr;
    return text != nullptr ? *text : std::string();
}

// Returns the part unattached, so callers can fail on an unreadable picture first and choose later
// where it goes in the form.
AppResult<FilePart> read_product_image(std::string_view path)
{
    return read_file_part("productImage", std::string(core::trim_unicode(path)), kProductImageRule);
}

// A form that starts with the product's platform, name and selling points.
template <class Request>
http::MultipartForm product_form(Request const& request)
{
    http::MultipartForm form;
    form.add_text("platform", request.platform);
    form.add_text("productName", request.product_name);
    form.add_text("sellingPoints", request.selling_points);
    return form;
}

} // namespace

AppResult<void> append_product_set_prompt_image_fields(
    http::MultipartForm& form, std::vector<std::string> const& extra_entries, std::vector<std::string> const& reference_entries)
{
    // File parts are added to the form while the entries are walked, whereas URLs are held back
    // until both lists are done. On an error the form may already hold some parts, so the caller
    // should drop it.
    auto const extra_urls = TRY(append_pictures(form, extra_entries, kMaxExtraProductImages, "extraProductImage", kExtraImageRule));
    auto const reference_urls = TRY(append_pictures(form, reference_entries, kMaxReferenceImages, "referenceImage", kReferenceImageRule));
    if (!extra_urls.empty())
        form.add_text("extraProductImageUrls", TRY(compact_json(text_list(extra_urls), "failed to serialize extraProductImageUrls: {}")));
    if (!reference_urls.empty())
        form.add_text("referenceImageUrls", TRY(compact_json(text_list(reference_urls), "failed to serialize referenceImageUrls: {}")));
    return {};
}

AppResult<ProductSetPromptsResponse> parse_product_set_prompts_response(std::string_view body, std::string_view access_token)
{
    // Text that is not JSON is the one error here. A body such as [] is valid and gives a response
    // with every field empty.
    auto const root = json::parse(body);
    if (!root)
        return std::unexpected(analysis_parse_failure(analysis_endpoints::kProductSetPrompts, access_token, root.error().message, body));
    ProductSetPromptsResponse response;
    // This key has no snake_case form. Entries that are not strings are skipped, and when a name
    // repeats, its last string wins because the map entry is overwritten.
    if (auto const* main = member(*root, "mainPrompts"); main != nullptr && main->as_object() != nullptr)
        for (auto const& item : *main->as_object())
            if (auto const* text = item.value.as_string())
                response.main_prompts[item.key] = *text;
    response.detail_prompt = text_or_empty(camel_or_snake(*root, "detailPrompt", "detail_prompt"));
    response.detail_unified_design = text_or_empty(camel_or_snake(*root, "detailUnifiedDesign", "detail_unified_design"));
    // Dropped entries leave no gap: ["a", 1, "b"] becomes two prompts, with "b" at index 1.
    if (auto const* screens = camel_or_snake(*root, "detailScreenPrompts", "detail_screen_prompts");
        screens != nullptr && screens->as_array() != nullptr)
        for (auto const& screen : *screens->as_array())
            if (auto const* text = screen.as_string())
                response.detail_screen_prompts.push_back(*text);
    return response;
}

AppResult<ProductSetPromptsResponse> generate_product_set_prompts_async(
    std::string_view base_url, std::string_view access_token, ProductSetPromptsRequest const& request, std::stop_token stop)
{
    // Read ahead of the other fields so that a bad path fails before lists are serialized or
    // further pictures are loaded.
    auto product_image = TRY(read_product_image(request.product_image_path));
    auto form = product_form(request);
    form.add_text("mainImageTypes", TRY(compact_json(text_list(request.main_image_types), "failed to serialize main image types: {}")));
    form.add_text(
        "detailImageTypes", TRY(compact_json(text_list(request.detail_image_types), "failed to serialize detail image types: {}")));
    // Unlike the flags below, this field is sent even when unset, as an empty text.
    form.add_text("detailStructuredLayout", request.detail_structured_layout ? flag_text(*request.detail_structured_layout) : "");
    // An unset flag adds no field, which keeps "not given" distinct from an explicit false.
    auto const add_flag = [&form](std::string name, std::optional<bool> flag) {
        if (flag)
            form.add_text(std::move(name), flag_text(*flag));
    };
    add_flag("amazonAPlusModuleRules", request.amazon_a_plus_module_rules);
    add_flag("marketingContentTypeRules", request.marketing_content_type_rules);
    add_flag("marketingAdPlatformTypeRules", request.marketing_ad_platform_type_rules);
    add_optional_text(form, "generationLanguage", request.generation_language);
    add_optional_text(form, "promptLanguage", request.prompt_language);
    std::move(product_image).add_to(form);
    TRY_VOID(append_product_set_prompt_image_fields(form, request.extra_product_image_paths, request.reference_image_paths));
    // The raw body is fetched here, not a decoded record, because the lenient parser needs to see
    // the JSON itself.
    auto const body
        = TRY(exchange_analysis_form(analysis_endpoints::kProductSetPrompts, base_url, access_token, std::move(form), std::move(stop)));
    return parse_product_set_prompts_response(body, access_token);
}

AppResult<DetailScreenPromptResponse> generate_detail_screen_prompt_async(
    std::string_view base_url, std::string_view access_token, DetailScreenPromptRequest const& request, std::stop_token stop)
{
    // The same early read as for the whole set: no request is made without the product picture.
    auto product_image = TRY(read_product_image(request.product_image_path));
    auto form = product_form(request);
    form.add_text("unifiedDesignSnapshot", request.unified_design_snapshot);
    form.add_text("targetScreenIndex", std::to_string(request.target_screen_index));
    // screenOrder and screenPrompts are serialized separately, and their lengths are not compared
    // here; keeping them in step is up to the caller.
    form.add_text("screenOrder", TRY(compact_json(text_list(request.screen_order), "failed to serialize screenOrder: {}")));
    form.add_text("screenPrompts", TRY(compact_json(text_list(request.screen_prompts), "failed to serialize screenPrompts: {}")));
    std::move(product_image).add_to(form);
    add_optional_text(form, "generationLanguage", request.generation_language);
    add_optional_text(form, "promptLanguage", request.prompt_language);
    TRY_VOID(append_product_set_prompt_image_fields(form, request.extra_product_image_paths, request.reference_image_paths));
    // Both reply fields are declared Required in the record, so the tolerance shown to the prompt
    // set does not apply.
    return post_analysis_form<DetailScreenPromptResponse>(
        analysis_endpoints::kDetailScreenPrompt, base_url, access_token, std::move(form), std::move(stop));
}

} // namespace velmora::infra::cloud_api
