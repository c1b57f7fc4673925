/*
 * Defines what the tag commands accept and declares the functions that run them. Each payload
 * carries a kJson record that ties JSON keys to its members, and every field in these records is
 * marked required. Commands takes a family together with its create and delete payloads, and the
 * two aliases fix the pairs in use. Assigning tags to one item is left to two free functions.
 */
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::app {
class AppState;
}

// The tag commands of the product and asset libraries: one set of bodies per
// family, the same rules for both.
namespace velmora::api::library_tags {

using namespace infra::json::records;

// Has the same shape as the asset payload but stays a separate type, since Commands is
// instantiated with one payload pair for each family.
struct CreateProductTagPayload {
    std::string name;

    // The first argument repeats the struct's name as text and does not follow a rename by itself.
    static constexpr auto kJson = json_record("CreateProductTagPayload", RecordLayout::ObjectOrArray,
        json_field("name", &CreateProductTagPayload::name, infra::json::read_string, Presence::Required));
};

struct DeleteProductTagPayload {
    std::string id;

    static constexpr auto kJson = json_record("DeleteProductTagPayload", RecordLayout::ObjectOrArray,
        json_field("id", &DeleteProductTagPayload::id, infra::json::read_string, Presence::Required));
};

struct CreateAssetLibraryTagPayload {
    std::string name;

    static constexpr auto kJson = json_record("CreateAssetLibraryTagPayload", RecordLayout::ObjectOrArray,
        json_field("name", &CreateAssetLibraryTagPayload::name, infra::json::read_string, Presence::Required));
};

struct DeleteAssetLibraryTagPayload {
    std::string id;

    static constexpr auto kJson = json_record("DeleteAssetLibraryTagPayload", RecordLayout::ObjectOrArray,
        json_field("id", &DeleteAssetLibraryTagPayload::id, infra::json::read_string, Presence::Required));
};

struct SetProductTagsPayload {
    std::string product_id;
    // Marked required below, so clearing a product's tags takes an explicit empty list rather than
    // a missing key.
    std::vector<std::string> tag_ids;

    // The JSON keys are camel case and the members are not: productId fills product_id. Renaming a
    // key here changes what callers must send.
    static constexpr auto kJson = json_record("SetProductTagsPayload", RecordLayout::ObjectOrArray,
        json_field("productId", &SetProductTagsPayload::product_id, infra::json::read_string, Presence::Required),
        json_field("tagIds", &SetProductTagsPayload::tag_ids, infra::json::read_string_list, Presence::Required));
};

struct SetAssetLibraryTagsPayload {
    std::string asset_id;
    std::vector<std::string> tag_ids;

    static constexpr auto kJson = json_record("SetAssetLibraryTagsPayload", RecordLayout::ObjectOrArray,
        json_field("assetId", &SetAssetLibraryTagsPayload::asset_id, infra::json::read_string, Presence::Required),
        json_field("tagIds", &SetAssetLibraryTagsPayload::tag_ids, infra::json::read_string_list, Presence::Required));
};

// Used as a template argument, so the choice is made at compile time. A new value needs a branch
// in repository_of and an explicit instantiation in library_tags.cpp.
enum class Family { Products, Assets };

// The bodies of one family's list, create, delete and list-assignments
// commands; its create and delete payloads name the family.
template <Family Which, class CreatePayload, class DeletePayload>
struct Commands {
    static core::AppResult<nlohmann::ordered_json> list_tags(app::AppState const& state);
    // Answers with the tag the repository returns from the creation, not with the payload's name.
    static core::AppResult<nlohmann::ordered_json> create_tag(app::AppState const& state, CreatePayload const& payload);
    // Success carries no value; the repository's remove decides what an unknown id means.
    static core::AppResult<void> delete_tag(app::AppState const& state, DeletePayload const& payload);
    static core::AppResult<nlohmann::ordered_json> list_assignments(app::AppState const& state);
};

using ProductTagCommands = Commands<Family::Products, CreateProductTagPayload, DeleteProductTagPayload>;
using AssetTagCommands = Commands<Family::Assets, CreateAssetLibraryTagPayload, DeleteAssetLibraryTagPayload>;

// Stands outside Commands because AppState's own method does the work, with no tag repository
// picked here.
[[nodiscard]] core::AppResult<void> set_product_tags(app::AppState const& state, SetProductTagsPayload const& payload);
[[nodiscard]] core::AppResult<void> set_asset_library_tags(app::AppState const& state, SetAssetLibraryTagsPayload const& payload);

} // namespace velmora::api::library_tags
