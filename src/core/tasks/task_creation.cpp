/*
 * Checks a task input against its product's form and takes the access token out of it, without
 * touching storage. A required field is satisfied by its own value or by a non-blank alternate
 * key, and the first one missing ends the check with an error that names it.
 */
#include "core/tasks/task_creation.h"

#include "core/base/error_format.h"
#include "core/base/text.h"

namespace velmora::core {

namespace {

struct AlternateKey {
    std::string_view field;
    std::string_view alternate;
};

// A field counts as given when its alternate holds a non-blank text.
constexpr AlternateKey kAlternateKeys[] = {
    {"image", "video_url"},
    {"reference_image", "reference_image_url"},
    {"reference_video", "reference_video_url"},
};

bool is_non_blank_text(nlohmann::json const& value)
{
    return value.is_string() && !trim_unicode(value.get_ref<std::string const&>()).empty();
}

bool alternate_present(nlohmann::json const& input, std::string_view key)
{
    // A required `image` is met by a non-blank `video_url`, even when `image` itself is absent or
    // null.
    for (auto const& [field, alternate] : kAlternateKeys) {
        if (field != key)
            continue;
        auto it = input.find(alternate);
        return it != input.end() && is_non_blank_text(*it);
    }
    return false;
}

bool value_present(nlohmann::json const& input, std::string const& key)
{
    auto it = input.find(key);
    if (it == input.end() || it->is_null())
        return false;
    if (it->is_string())
        return is_non_blank_text(*it);
    if (it->is_array())
        return !it->empty();
    // Numbers, booleans and objects count as given whatever they hold, so 0, false and {} all
    // pass; only null, blank text and empty arrays do not.
    return true;
}

std::optional<std::string> text_member(nlohmann::json const& input, std::string_view key)
{
    auto it = input.find(key);
    if (it == input.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

} // namespace

AppResult<void> validate_task_input(products::ProductDefinition const& product, nlohmann::json const& input)
{
    if (!input.is_object())
        return app_error(std::string(kTaskInputMustBeObject));
    for (auto const& field : product.form.fields) {
        if (!field.required)
            continue;
        if (product.product_type == kSceneImageProductType && field.key == "scene_preset")
            continue;
        if (alternate_present(input, field.key) || value_present(input, field.key))
            continue;
        return format_error(kRequiredTaskFieldMissing, field.key);
    }
    return {};
}

std::optional<std::string> take_access_token(nlohmann::json& input, std::optional<std::string> const& preferred)
{
    std::optional<std::string> token = preferred;
    if (input.is_object()) {
        // The fallback depends on presence, not content: a non-text first key lets the second be
        // tried, but a blank text stops the search and ends as no token.
        if (!token)
            token = text_member(input, kCloudAccessTokenKey);
        if (!token)
            token = text_member(input, kAccessTokenCopyKey);
        // Both keys are erased even when `preferred` supplied the token, so neither stays in the
        // input.
        input.erase(std::string(kCloudAccessTokenKey));
        input.erase(std::string(kAccessTokenCopyKey));
    }
    if (!token)
        return std::nullopt;
    auto const trimmed = trim_unicode(*token);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

} // namespace velmora::core
