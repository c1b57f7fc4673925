/*
 * Describes ComfyUI's result images as JSON assets, ordered and labelled by the workflow's output
 * mapping. Without a mapping, or when its selectors match nothing, all images are listed with the
 * first as primary. A non-empty result therefore always has an asset with the primary role.
 */
#include "core/execution/output_assets.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace velmora::core::executor {

namespace {

using infra::comfyui::WorkflowOutputImage;

// A selector without an index matches every image of its node.
bool matches(products::WorkflowOutputSelector const& selector, WorkflowOutputImage const& image)
{
    return selector.node_id == image.node_id && (!selector.image_index || *selector.image_index == image.image_index);
}

// Identifies an image while selecting, so that overlapping selectors list it once.
std::string image_key(WorkflowOutputImage const& image)
{
    return fmt::format("{}:{}:{}:{}", image.node_id, image.image_index, image.subfolder, image.filename);
}

std::vector<nlohmann::json> every_image(std::string_view base_url, std::vector<WorkflowOutputImage> const& images)
{
    std::vector<nlohmann::json> assets;
    for (size_t i = 0; i < images.size(); ++i)
        assets.push_back(build_output_asset(base_url, images[i], i == 0 ? kRolePrimary : kRoleAdditional));
    return assets;
}

} // namespace

nlohmann::json build_output_asset(std::string_view base_url, WorkflowOutputImage const& image, std::string_view role)
{
    return {{"type", "image"}, {"role", role}, {"node", image.node_id}, {"imageIndex", image.image_index},
        {"url", infra::comfyui::view_url(base_url, image)}, {"filename", image.filename}, {"subfolder", image.subfolder},
        {"storageType", image.type}};
}

std::vector<nlohmann::json> build_output_assets(
    std::string_view base_url, std::vector<WorkflowOutputImage> const& images, products::WorkflowOutputMapping const& mapping)
{
    if (images.empty())
        return {};
    if (!mapping.primary && mapping.additional.empty())
        return every_image(base_url, images);

    std::vector<nlohmann::json> assets;
    std::set<std::string> seen;
    if (mapping.primary) {
        // Takes only the first match, even if the selector fits several images.
        auto const found = std::ranges::find_if(images, [&](auto const& image) { return matches(*mapping.primary, image); });
        if (found != images.end()) {
            seen.insert(image_key(*found));
            assets.push_back(build_output_asset(base_url, *found, mapping.primary->role.value_or(std::string(kRolePrimary))));
        }
    }
    for (auto const& selector : mapping.additional) {
        for (auto const& image : images) {
            // The match is tested first, so an image is marked as seen only when it is really
            // added.
            if (!matches(selector, image) || !seen.insert(image_key(image)).second)
                continue;
            assets.push_back(build_output_asset(base_url, image, selector.role.value_or(std::string(kRoleAdditional))));
        }
    }
    if (assets.empty())
        return every_image(base_url, images);
    // Covers a primary selector that found nothing or carries another role. If only two additional
    // images were picked, the first is relabelled primary and the second keeps its role.
    if (std::ranges::none_of(assets, [](auto const& asset) { return asset["role"] == kRolePrimary; }))
        assets.front()["role"] = kRolePrimary;
    return assets;
}

} // namespace velmora::core::executor
