#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/library_product.h"
#include "infra/db/library_tag_repository.h"
#include "infra/db/product_library_repository.h"
#include "infra/db/product_workspace_snapshot_repository.h"
#include "infra/db/settings_repository.h"

// The product library: one folder per product under the products library
// folder, holding its base image and the backups of earlier ones.
namespace velmora::core::library {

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
inline constexpr std::string_view kWorkspaceSnapshotTooLarge = "workspace snapshot of {} bytes is over the limit of {} bytes";

// Far above a canvas of many items with their poster frames inline (a 4K
// poster is about 2 MB as a data URL), far below what strains a sync pass.
inline constexpr std::size_t kMaxWorkspaceSnapshotBytes = 32u << 20;

inline constexpr std::size_t kProductDirStemLength = 80;
inline constexpr int kProductDirAttempts = 32;

// A product as the user enters it: the picture is copied, never moved.
struct ProductWithBaseImage {
    std::string name;
    std::string selling_points;
    std::string image_path;
};

// A product after a base image change, with its workspace snapshot.
struct BaseImageResult {
    LibraryProduct product;
    std::optional<std::string> snapshot_json;
};

enum class RemoveProductDir { No, Yes };

// The product library's changes over the repositories they touch. A view:
// the repositories must outlive it.
class ProductLibraryActions {
public:
    ProductLibraryActions(infra::db::ProductLibraryRepository const& products, infra::db::LibraryTagRepository const& tags,
        infra::db::ProductWorkspaceSnapshotRepository const& snapshots, infra::db::SettingsRepository const& settings)
        : m_products(products)
        , m_tags(tags)
        , m_snapshots(snapshots)
        , m_settings(settings)
    {
    }

    // A new folder under the products library with a copy of the picture as
    // its base image, and the product's row; a failure leaves neither behind.
    [[nodiscard]] AppResult<LibraryProduct> create_product_with_base_image(ProductWithBaseImage const& request) const;
    // Makes a picture of the product's folder its base image: the current one
    // and any file at the target name move to numbered backups, and the
    // snapshot is pointed at the moved files.
    [[nodiscard]] AppResult<BaseImageResult> set_base_image(std::string_view id, std::string_view selected_image_path) const;
    [[nodiscard]] AppResult<LibraryProduct> rename_product(std::string_view id, std::string_view name) const;
    [[nodiscard]] AppResult<LibraryProduct> update_selling_points(std::string_view id, std::string_view selling_points) const;
    // Removes the row, its snapshot and tags, and on request its folder when
    // that is a real folder strictly inside a products library folder of the
    // workspace, lexically and on disk.
    [[nodiscard]] AppResult<void> delete_product(std::string_view id, RemoveProductDir remove_dir) const;
    [[nodiscard]] AppResult<void> set_product_tags(std::string_view product_id, std::vector<std::string> const& tag_ids) const;
    // Stores the text as given as the product's snapshot, never between a
    // cloud result's read and write of it; refused over
    // kMaxWorkspaceSnapshotBytes. Any id is stored, also one of no product.
    [[nodiscard]] AppResult<void> save_workspace_snapshot(std::string_view product_id, std::string_view snapshot_json) const;

private:
    infra::db::ProductLibraryRepository const& m_products;
    infra::db::LibraryTagRepository const& m_tags;
    infra::db::ProductWorkspaceSnapshotRepository const& m_snapshots;
    infra::db::SettingsRepository const& m_settings;
};

// The first <folder>/<base><n>[.<ext>] (n from 1) that nothing occupies.
std::filesystem::path resolve_next_base_backup_path(
    std::filesystem::path const& product_dir, std::filesystem::path const& file, std::string_view locale);

} // namespace velmora::core::library
