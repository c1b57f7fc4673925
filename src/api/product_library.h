#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app_state/app_state.h"
#include "core/error.h"
#include "core/workspace_snapshot_paths.h"
#include "infra/json/json_record.h"

// The product library commands: one folder per product under the products
// library folder, holding its base image and the backups of earlier ones.
namespace velmora::api::product_library {

using namespace infra::json::records;

inline constexpr std::string_view kUntitledLibraryProduct = "未命名商品";
inline constexpr std::string_view kCreateProductDirFailed = "创建商品目录失败: {}";
inline constexpr std::string_view kNoUniqueProductDir = "无法分配唯一商品目录，请重试。";
inline constexpr std::string_view kCopyBaseImageFailed = "复制基准图失败: {}";
inline constexpr std::string_view kInsertProductFailed = "商品入库失败: {}";
inline constexpr std::string_view kProductNotFound = "未找到该商品。";
inline constexpr std::string_view kSelectBaseImage = "请选择要设为基准图的图片。";
inline constexpr std::string_view kProductDirInvalid = "商品目录无效，无法设置基准图。";
inline constexpr std::string_view kSelectedImageMissing = "选中的图片文件不存在。";
inline constexpr std::string_view kImageOutsideProductDir = "仅支持将当前商品目录内的图片设置为基准图。";
inline constexpr std::string_view kNotAnImage = "仅支持将图片设为基准图。";
inline constexpr std::string_view kRenameOldBaseImageFailed = "重命名原基准图失败: {}";
inline constexpr std::string_view kMoveTargetOccupantFailed = "处理已存在基准图文件失败: {}";
inline constexpr std::string_view kRenameNewBaseImageFailed = "重命名新基准图失败: {}";
inline constexpr std::string_view kProductNameEmpty = "商品名称不能为空。";
inline constexpr std::string_view kProductNotFoundKey = "app_state_product_not_found";
inline constexpr std::string_view kProductDirOutsideLibraryKey = "app_state_product_dir_outside_library";
inline constexpr std::string_view kCannotDeleteLibraryRootKey = "app_state_cannot_delete_product_library_root";
inline constexpr std::string_view kDeleteProductDirFailed = "app_state_delete_product_dir_failed:{}";

inline constexpr std::size_t kProductDirStemLength = 80;
inline constexpr int kProductDirAttempts = 32;

struct GetProductPayload {
    std::string id;

    static constexpr auto kJson = json_record("GetProductPayload", RecordLayout::ObjectOrArray,
        json_field("id", &GetProductPayload::id, infra::json::read_string, Presence::Required));
};

struct CreateProductWithBaseImagePayload {
    std::string name;
    std::string selling_points;
    std::string image_path;

    static constexpr auto kJson = json_record("CreateProductWithBaseImagePayload", RecordLayout::ObjectOrArray,
        json_field("name", &CreateProductWithBaseImagePayload::name, infra::json::read_string, Presence::Required),
        json_field("sellingPoints", &CreateProductWithBaseImagePayload::selling_points, infra::json::read_string, Presence::Required),
        json_field("imagePath", &CreateProductWithBaseImagePayload::image_path, infra::json::read_path, Presence::Required));
};

struct SetBaseImagePayload {
    std::string id;
    std::string selected_image_path;

    static constexpr auto kJson = json_record("SetBaseImagePayload", RecordLayout::ObjectOrArray,
        json_field("id", &SetBaseImagePayload::id, infra::json::read_string, Presence::Required),
        json_field("selectedImagePath", &SetBaseImagePayload::selected_image_path, infra::json::read_path, Presence::Required));
};

struct RenameProductPayload {
    std::string id;
    std::string name;

    static constexpr auto kJson = json_record("RenameProductPayload", RecordLayout::ObjectOrArray,
        json_field("id", &RenameProductPayload::id, infra::json::read_string, Presence::Required),
        json_field("name", &RenameProductPayload::name, infra::json::read_string, Presence::Required));
};

struct UpdateProductSellingPointsPayload {
    std::string id;
    std::string selling_points;

    static constexpr auto kJson = json_record("UpdateProductSellingPointsPayload", RecordLayout::ObjectOrArray,
        json_field("id", &UpdateProductSellingPointsPayload::id, infra::json::read_string, Presence::Required),
        json_field("sellingPoints", &UpdateProductSellingPointsPayload::selling_points, infra::json::read_string, Presence::Required));
};

struct DeleteProductPayload {
    std::string id;
    bool remove_product_dir = false;

    static constexpr auto kJson = json_record("DeleteProductPayload", RecordLayout::ObjectOrArray,
        json_field("id", &DeleteProductPayload::id, infra::json::read_string, Presence::Required),
        json_field("removeProductDir", &DeleteProductPayload::remove_product_dir, infra::json::read_bool));
};

// Newest first.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> list_library_products(app::AppState const& state);
// The product, or null.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> get_library_product(app::AppState const& state, GetProductPayload const& payload);
// A new folder under the products library with a copy of the picture as its
// base image, and the product's row; a failure leaves neither behind.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> create_product_with_base_image(
    app::AppState const& state, CreateProductWithBaseImagePayload const& payload);
// Makes a picture of the product's folder its base image: the current one and
// any file at the target name move to numbered backups, and the snapshot is
// pointed at the moved files. {product, snapshotJson}.
[[nodiscard]] core::AppResult<nlohmann::ordered_json> set_library_product_base_image(
    app::AppState const& state, SetBaseImagePayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> rename_library_product(
    app::AppState const& state, RenameProductPayload const& payload);
[[nodiscard]] core::AppResult<nlohmann::ordered_json> update_library_product_selling_points(
    app::AppState const& state, UpdateProductSellingPointsPayload const& payload);
// Removes the row, its snapshot and tags, and on request its folder.
[[nodiscard]] core::AppResult<void> delete_library_product(app::AppState const& state, DeleteProductPayload const& payload);

// Removes a product folder only when it is a real folder strictly inside a
// products library folder of the workspace, lexically and on disk.
[[nodiscard]] core::AppResult<void> remove_product_directory_if_safe(
    infra::db::SettingsRepository const& settings, std::string_view product_dir);

// The first <folder>/<base><n>[.<ext>] (n from 1) that nothing occupies.
std::filesystem::path resolve_next_base_backup_path(
    std::filesystem::path const& product_dir, std::filesystem::path const& file, std::string_view locale);

} // namespace velmora::api::product_library
