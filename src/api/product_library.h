/*
 * Declares the product library commands and the payloads they read. A payload's kJson record maps
 * JSON keys to its members, and the command body passes those members on to the repository or
 * AppState. Listing returns an EncodedAnswer, deleting returns no value, and the remaining
 * commands return a JSON value. Failures travel in the AppResult, which callers may not ignore.
 */
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "api/command_answer.h"
#include "core/base/error.h"
#include "core/library/product_library_actions.h"
#include "infra/json/json_record.h"

namespace velmora::app {
class AppState;
}

// The product library commands (core/library/product_library_actions).
namespace velmora::api::product_library {

using namespace infra::json::records;

struct GetProductPayload {
    std::string id;

    static constexpr auto kJson = json_record("GetProductPayload", RecordLayout::ObjectOrArray,
        json_field("id", &GetProductPayload::id, infra::json::read_string, Presence::Required));
};

struct CreateProductWithBaseImagePayload {
    using Request = core::library::ProductWithBaseImage;
    // Held as the core library's own type, so the command hands it on whole instead of copying
    // field by field.
    Request request;

    // Each field reaches through request into the inner struct, so the JSON stays flat: name,
    // sellingPoints and imagePath sit at the top level, with no "request" key. A field added to
    // Request is not read until it is listed here.
    static constexpr auto kJson = json_record("CreateProductWithBaseImagePayload", RecordLayout::ObjectOrArray,
        json_field(
            "name", nested(&CreateProductWithBaseImagePayload::request, &Request::name), infra::json::read_string, Presence::Required),
        json_field("sellingPoints", nested(&CreateProductWithBaseImagePayload::request, &Request::selling_points), infra::json::read_string,
            Presence::Required),
        json_field("imagePath", nested(&CreateProductWithBaseImagePayload::request, &Request::image_path), infra::json::read_path,
            Presence::Required));
};

struct SetBaseImagePayload {
    std::string id;
    // Names the image to use; the record reads it with read_path, as it does imagePath above,
    // while ids and plain texts use read_string.
    std::string selected_image_path;

    static constexpr auto kJson = json_record("SetBaseImagePayload", RecordLayout::ObjectOrArray,
        json_field("id", &SetBaseImagePayload::id, infra::json::read_string, Presence::Required),
        json_field("selectedImagePath", &SetBaseImagePayload::selected_image_path, infra::json::read_path, Presence::Required));
};

struct RenameProductPayload {
    std::string id;
    std::string name;

    // Both fields are required, so a rename without a name is refused while the payload is read
    // and never reaches AppState.
    static constexpr auto kJson = json_record("RenameProductPayload", RecordLayout::ObjectOrArray,
        json_field("id", &RenameProductPayload::id, infra::json::read_string, Presence::Required),
        json_field("name", &RenameProductPayload::name, infra::json::read_string, Presence::Required));
};

struct UpdateProductSellingPointsPayload {
    std::string id;
    // One text, not a list, just as in the create payload; the command passes it on without
    // splitting it.
    std::string selling_points;

    static constexpr auto kJson = json_record("UpdateProductSellingPointsPayload", RecordLayout::ObjectOrArray,
        json_field("id", &UpdateProductSellingPointsPayload::id, infra::json::read_string, Presence::Required),
        json_field("sellingPoints", &UpdateProductSellingPointsPayload::selling_points, infra::json::read_string, Presence::Required));
};

struct DeleteProductPayload {
    std::string id;
    // The one field in these payloads that is not marked required. The default keeps the folder,
    // so removing it takes an explicit true.
    bool remove_product_dir = false;

    static constexpr auto kJson = json_record("DeleteProductPayload", RecordLayout::ObjectOrArray,
        json_field("id", &DeleteProductPayload::id, infra::json::read_string, Presence::Required),
        json_field("removeProductDir", &DeleteProductPayload::remove_product_dir, infra::json::read_bool));
};

// Newest first.
[[nodiscard]] core::AppResult<EncodedAnswer> list_library_products(app::AppState const& state);
// The product, or null.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> get_library_product(app::AppState const& state, GetProductPayload const& payload);
// Answers with what AppState returns from the creation, written as JSON, rather than an echo of
// the request.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_product_with_base_image(
    app::AppState const& state, CreateProductWithBaseImagePayload const& payload);
// {product, snapshotJson}.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> set_library_product_base_image(
    app::AppState const& state, SetBaseImagePayload const& payload);
// Both this and the selling points command change one text of the product with the given id and
// answer with AppState's result as JSON.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> rename_library_product(
    app::AppState const& state, RenameProductPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> update_library_product_selling_points(
    app::AppState const& state, UpdateProductSellingPointsPayload const& payload);
// Success carries no value, so a caller that shows the list has to ask for it again.
[[nodiscard]] core::AppResult<void> delete_library_product(app::AppState const& state, DeleteProductPayload const& payload);

} // namespace velmora::api::product_library
