/*
 * Picks the local file a task is about out of its free-form input, and decides whether a product
 * uploads by multipart. The file search tries the batch policy's key, then a list of fallback
 * keys, then the model display's source image, and takes the first text that looks like a path.
 * The texts alone are judged; the disk is not consulted.
 */
#include "products/task_input_file.h"

#include "core/base/text.h"
#include "infra/json/strict_json_parser.h"
#include "products/product_catalog.h"
#include "products/product_texts.h"

namespace velmora::products {

namespace {

// Order is priority. Given both "product_image" and "source_image", the default list takes the
// first, while the color-replace list does not know "product_image" and takes the second.
constexpr std::string_view kColorReplaceFallbackKeys[] = {"model_display_image", "source_image", "image"};
constexpr std::string_view kDefaultFallbackKeys[] = {"product_image", "replacement_image", "model_display_image", "source_image", "image"};

// Accepts null, so lookups can be chained without checks between them. The result points into
// `object` and lasts no longer than it does.
nlohmann::json const* member_of(nlohmann::json const* object, std::string_view key)
{
    if (object == nullptr || !object->is_object())
        return nullptr;
    auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

// The model display's "sourceImage", given either as an object or as the JSON
// text of one.
std::string model_display_source_image(nlohmann::json const* input)
{
    auto const* display = member_of(input, kModelDisplayKey);
    if (display == nullptr)
        return {};
    // Declared outside the branch because `display` may point at it until the function ends.
    nlohmann::json parsed;
    if (display->is_string()) {
        if (infra::json::parse_nlohmann_within_limit(display->get_ref<std::string const&>(), parsed) != infra::json::ParseOutcome::Parsed)
            return {};
        display = &parsed;
    }
    auto const* source = member_of(display, kModelDisplaySourceImageKey);
    if (source == nullptr || !source->is_string())
        return {};
    return source->get<std::string>();
}

bool is_non_empty(std::optional<std::string> const& text) { return text && !text->empty(); }

} // namespace

std::string value_first_path_string(nlohmann::json const* value)
{
    if (value == nullptr)
        return {};
    if (value->is_string())
        return value->get<std::string>();
    // Later elements are not tried: ["", "/a.png"] gives "", which then fails the path test.
    if (value->is_array() && !value->empty() && value->front().is_string())
        return value->front().get<std::string>();
    return {};
}

bool is_path_like(std::string_view text)
{
    auto const trimmed = core::trim_unicode(text);
    if (trimmed.empty())
        return false;
    // The size test guards the index. "C:" and "a/b.png" pass, "a.png" does not; a web address
    // passes too, for its slashes.
    return trimmed.find_first_of("/\\") != std::string_view::npos || (trimmed.size() > 1 && trimmed[1] == ':');
}

std::string image_path_from_input_keys(nlohmann::json const* input, std::span<std::string_view const> keys)
{
    if (input == nullptr || !input->is_object())
        return {};
    for (auto key : keys) {
        // A value that is missing or not path-like does not end the search. The one found is
        // returned untrimmed, though the test ignored its outer blanks.
        auto candidate = value_first_path_string(member_of(input, key));
        if (is_path_like(candidate))
            return candidate;
    }
    auto candidate = model_display_source_image(input);
    return is_path_like(candidate) ? candidate : std::string();
}

std::string ProductDefinition::primary_file_path_from_input(nlohmann::json const& input) const
{
    std::string batch_key(kDefaultBatchKey);
    if (batch_policy) {
        // An empty name counts as not given, so it falls through to `input_field` and then to the
        // default key.
        if (is_non_empty(batch_policy->source_field))
            batch_key = *batch_policy->source_field;
        else if (is_non_empty(batch_policy->input_field))
            batch_key = *batch_policy->input_field;
    }
    auto candidate = value_first_path_string(member_of(&input, batch_key));
    if (is_path_like(candidate))
        return candidate;
    if (product_type == kBatchColorReplaceProductType)
        return image_path_from_input_keys(&input, kColorReplaceFallbackKeys);
    return image_path_from_input_keys(&input, kDefaultFallbackKeys);
}

bool ProductDefinition::cloud_uses_multipart_upload() const
{
    // An explicit false is an answer too and stops the search; only an absent flag passes the
    // question on, first to the cloud config and then to the form.
    if (is_multipart)
        return *is_multipart;
    if (cloud_config && cloud_config->is_multipart)
        return *cloud_config->is_multipart;
    for (auto const& field : form.fields) {
        if (core::equals_ignoring_ascii_case(core::trim_unicode(field.type), kTaskFileFieldType))
            return true;
    }
    return false;
}

} // namespace velmora::products
