#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"

namespace velmora::core {

using namespace json_table::records;

// One product of the user's library: its name, selling points, base image
// and own folder in the workspace.
struct LibraryProduct {
    std::string id;
    std::string name;
    std::string selling_points;
    std::string base_image_path;
    std::string product_dir_path;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;

    static constexpr auto kJson = json_record("LibraryProduct", RecordLayout::Object, json_field("id", &LibraryProduct::id),
        json_field("name", &LibraryProduct::name), json_field("sellingPoints", &LibraryProduct::selling_points),
        json_field("baseImagePath", &LibraryProduct::base_image_path), json_field("productDirPath", &LibraryProduct::product_dir_path),
        json_field("createdAt", &LibraryProduct::created_at), json_field("updatedAt", &LibraryProduct::updated_at));
    bool operator==(LibraryProduct const&) const = default;
};

// What a new product is made of; the id and both times are added on insert.
struct NewLibraryProduct {
    std::string name;
    std::string selling_points;
    std::string base_image_path;
    std::string product_dir_path;
};

// "prod-" and the nanoseconds since the epoch (0 before it).
std::string new_library_product_id();

} // namespace velmora::core
