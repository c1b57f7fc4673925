/*
 * Fetches one product option list by key and decodes it strictly. fetch_product_option settles
 * blank and refused keys before any request, then sorts the reply into not found, failed status,
 * unreadable body or record. Decoding runs from ProductOptionResponse::decode down to
 * ProductOptionItem::decode for each list entry, and the first error found ends it.
 */
#include "infra/cloud_api/product_option.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/cloud_api/cloud_api_texts.h"
#include "infra/cloud_api/task_client.h"
#include "infra/cloud_api/token_redaction.h"
#include "infra/http_client.h"
#include "infra/http_status_text.h"
#include "infra/json/decode_errors.h"
#include "infra/json/json_record.h"
#include "infra/percent_encoding.h"

namespace velmora::infra::cloud_api {

using core::AppResult;
using core::format_error;
using json::FieldSpec;
using json::Presence;
using json::Value;

namespace {

constexpr std::chrono::seconds kOptionTimeout {30};
// Spellings are matched exactly, so "CATEGORY" is not taken as a category.
constexpr std::string_view kCategoryKeys[] = {"category", "Category", "类目"};

} // namespace

AppResult<ProductOptionItem> ProductOptionItem::decode(Value const& value)
{
    ProductOptionItem item;
    FieldSpec const fields[] = {
        json::field("label", item.label, json::read_string, Presence::Required),
        json::field("value", item.value, json::read_string, Presence::Required),
        json::field("promptGenerateRule", item.prompt_generate_rule, json::read_optional_string),
    };
    // This must run before the loop below, which dereferences as_object(): that pointer is null
    // for a value that is not an object, and decode_object is what turns such a value away.
    TRY_VOID(json::decode_object(value, "ProductOptionItem", fields));
    // The category's three spellings are one field: any two of them repeat it.
    json::Member const* category = nullptr;
    for (auto const& member : *value.as_object()) {
        if (std::find(std::begin(kCategoryKeys), std::end(kCategoryKeys), member.key) == std::end(kCategoryKeys))
            continue;
        // Repetition is judged by key, not by content. An item with "category": null and "类目":
        // "shoes" fails at the second member, although the first holds no text.
        if (category != nullptr)
            return json::duplicate_field("category", member);
        category = &member;
    }
    if (category != nullptr)
        item.category = TRY(json::read_optional_string(category->value));
    return item;
}

AppResult<ProductOptionResponse> ProductOptionResponse::decode(Value const& value)
{
    ProductOptionResponse response;
    // Reads the list in order and stops at the first bad item, so a response never holds part of
    // its options.
    auto read_items = [](Value const& list) -> AppResult<std::vector<ProductOptionItem>> {
        auto const* items = list.as_array();
        if (items == nullptr)
            return json::invalid_type(list, "a sequence");
        std::vector<ProductOptionItem> result;
        for (auto const& item : *items)
            result.push_back(TRY(ProductOptionItem::decode(item)));
        return result;
    };
    FieldSpec const fields[] = {
        json::field("optionKey", response.option_key, json::read_string, Presence::Required),
        json::field("name", response.name, json::read_string, Presence::Required),
        json::field("options", response.options, read_items, Presence::Required),
    };
    TRY_VOID(json::decode_object(value, "ProductOptionResponse", fields));
    return response;
}

AppResult<std::optional<ProductOptionResponse>> fetch_product_option(
    config::AppConfig const& config, std::string_view access_token, std::string_view option_key, std::optional<std::string_view> locale)
{
    auto const key = core::trim_unicode(option_key);
    if (key.empty())
        return std::nullopt;
    // Dots are not escaped by percent-encoding, and URL handling resolves such segments:
    // "/products/options/.." would address "/products/" instead of an option.
    if (key == "." || key == "..")
        return format_error(kOptionKeyRefused, key);
    auto const token = core::trim_unicode(access_token);
    http::HttpProfile profile;
    profile.total_timeout = kOptionTimeout;
    auto const client = TRY(http::HttpClient::build(profile, http::kCloudApiClientFailure));

    http::HttpRequest request;
    request.url = fmt::format("{}/products/options/{}", endpoint_base(config.cloud_api_base_url), percent_encode(key));
    request.headers.push_back({"Authorization", bearer(token)});
    // A missing or blank locale sends no x-locale header at all, not an empty one.
    if (locale && !core::trim_unicode(*locale).empty())
        request.headers.push_back({"x-locale", std::string(core::trim_unicode(*locale))});
    auto const response = client.send(request);
    if (!response)
        return format_error(kOptionFetchFailed, response.error().message);
    // This has to precede the status check below, which would report an unknown key as a failure.
    if (response->status == 404)
        return std::nullopt;
    // The token is taken out before the text is shortened. Cutting first could split the token at
    // the limit and leave a piece that no longer matches it.
    if (!http::is_success_status(response->status))
        return format_error(kOptionStatusFailed, response->status,
            core::first_characters(without_token(response->body, token), kOptionStatusBodyCharacters));
    // The parse error may quote the body, so both the error text and the body go through
    // without_token.
    auto record = json::decode_text(response->body, ProductOptionResponse::decode);
    if (!record)
        return format_error(kOptionParseFailed, without_token(record.error().message, token),
            core::first_characters(without_token(response->body, token), kOptionParseBodyCharacters));
    return std::move(*record);
}

} // namespace velmora::infra::cloud_api
