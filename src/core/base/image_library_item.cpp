/*
 * Converts image library statuses to and from words and writes an item as JSON. The record's table
 * passes the stored form through form_input_json, which drops the access token from a copy, and
 * to_json then adds the imported flag for kinds that have one.
 */
#include "core/base/image_library_item.h"

#include "core/base/task.h"

namespace velmora::core {

std::string_view to_string(ImageLibraryStatus status)
{
    switch (status) {
    case ImageLibraryStatus::Generating: return "generating";
    case ImageLibraryStatus::Success: return "success";
    case ImageLibraryStatus::Failed: return "failed";
    }
    return "generating";
}

std::optional<ImageLibraryStatus> image_library_status_from_str(std::string_view text)
{
    // The match is exact, with no trimming or lower-casing: "Success" gives none.
    for (auto status : {ImageLibraryStatus::Generating, ImageLibraryStatus::Success, ImageLibraryStatus::Failed}) {
        if (text == to_string(status))
            return status;
    }
    return std::nullopt;
}

bool ImageLibraryItem::imported() const
{
    if (!form_input.is_object())
        return false;
    auto const found = form_input.find(kSceneImportedKey);
    // A value of another type, such as 1 or "true", counts as not imported; get<bool> would throw
    // on it.
    return found != form_input.end() && found->is_boolean() && found->get<bool>();
}

nlohmann::ordered_json form_input_json(nlohmann::json const& form_input)
{
    nlohmann::ordered_json form = form_input;
    // Erasing by key throws on anything but an object, so other forms are returned as they are.
    if (form.is_object())
        form.erase(std::string(kCloudAccessTokenKey));
    return form;
}

nlohmann::ordered_json ImageLibraryItem::to_json(ImageLibraryKind const& kind) const
{
    auto out = json_table::write_json(*this);
    // ordered_json appends a new key, so this one follows updatedAt.
    if (kind.has_imported)
        out["imported"] = imported();
    return out;
}

} // namespace velmora::core
