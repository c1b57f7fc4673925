#include "api/product_library.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "api/paths.h"
#include "api/workspace_library_root.h"
#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/base/workspace_library_dirs.h"
#include "core/cloud_sync/workspace_reconcile.h"

namespace velmora::api::product_library {

namespace fs = std::filesystem;
namespace dirs = core::workspace_library_dirs;
using core::AppResult;
using core::LibraryProduct;

namespace {

// A taken target name yields to the next free backup name this many times.
constexpr int kMoveAttempts = 16;

nlohmann::ordered_json product_or_null(std::optional<LibraryProduct> const& product)
{
    return product ? product->to_json() : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json text_or_null(std::optional<std::string> const& text) { return text ? nlohmann::ordered_json(*text) : nullptr; }

bool occupied(fs::path const& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The first `length` code points of UTF-8 text.
std::string first_code_points(std::string_view text, std::size_t length)
{
    std::size_t end = 0;
    for (std::size_t count = 0; end < text.size() && count < length; ++count) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    return std::string(text.substr(0, end));
}

// The extension without its dot; none when absent or not UTF-8.
std::optional<std::string> utf8_extension(fs::path const& path)
{
    auto extension = path.extension().string();
    if (extension.size() <= 1 || !core::is_valid_utf8(extension))
        return std::nullopt;
    return extension.substr(1);
}

bool is_image_file(fs::path const& path)
{
    auto const extension = utf8_extension(path);
    if (!extension)
        return false;
    auto const lower = core::ascii_lowercase(*extension);
    static constexpr std::array<std::string_view, 7> kImageExtensions {"png", "jpg", "jpeg", "webp", "gif", "bmp", "avif"};
    return std::ranges::find(kImageExtensions, lower) != kImageExtensions.end();
}

std::string normalize_path(std::string_view path)
{
    auto text = core::to_valid_utf8(path);
    std::ranges::replace(text, '\\', '/');
    return text;
}

// Path components with empty and "." ones left out.
std::vector<std::string> significant_components(fs::path const& path)
{
    std::vector<std::string> parts;
    for (auto const& part : path) {
        if (!part.empty() && part != ".")
            parts.push_back(part.string());
    }
    return parts;
}

bool has_parent_reference(fs::path const& path)
{
    return std::ranges::any_of(path, [](fs::path const& part) { return part == ".."; });
}

std::string file_name_text(fs::path const& path)
{
    auto name = path.filename().string();
    return core::is_valid_utf8(name) ? name : std::string();
}

// Renames without ever replacing what is at `to`: a taken name is
// `file_exists`.
std::error_code move_without_replacing(fs::path const& from, fs::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return {errno, std::generic_category()};
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return {errno, std::generic_category()};
    if (::unlink(from.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

// Moves `file` to the next free backup name, moving on when a name is taken
// between the look and the rename; records the move.
std::error_code move_to_backup(fs::path const& product_dir, fs::path const& file, std::string_view locale, core::RenameMap& renames)
{
    std::error_code error;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        auto const backup = resolve_next_base_backup_path(product_dir, file, locale);
        error = move_without_replacing(file, backup);
        if (!error) {
            renames[file.string()] = backup.string();
            return {};
        }
        if (error != std::errc::file_exists)
            return error;
    }
    return error;
}

AppResult<nlohmann::ordered_json> base_image_result(app::AppState const& state, LibraryProduct const& product)
{
    auto const snapshot = TRY(state.workspace_snapshot_repository().get(product.id));
    return nlohmann::ordered_json {{"product", product.to_json()}, {"snapshotJson", text_or_null(snapshot)}};
}

// Reads, writes one field, and answers the record read with the field and
// time replaced; none when the product is missing.
template <class Write>
AppResult<std::optional<LibraryProduct>> update_product(
    app::AppState const& state, std::string_view id, std::string LibraryProduct::*field, std::string value, Write write)
{
    auto product = TRY(state.product_library_repository().get_by_id(id));
    if (!product)
        return std::nullopt;
    auto const now = infra::db::current_time_ms();
    TRY_VOID(write(state.product_library_repository(), id, value, now));
    (*product).*field = std::move(value);
    product->updated_at = now;
    return product;
}

AppResult<fs::path> allocate_product_dir(fs::path const& library, std::string_view stem)
{
    for (int attempt = 0; attempt < kProductDirAttempts; ++attempt) {
        auto candidate = library / fmt::format("{}_{}", stem, core::random_uuid_v4());
        if (occupied(candidate))
            continue;
        auto const created = paths::create_new_folder(candidate);
        if (!created)
            return core::format_error(kCreateProductDirFailed, created.error().message());
        if (*created == paths::NewFolder::Created)
            return candidate;
    }
    return core::app_error(std::string(kNoUniqueProductDir));
}

// Copies through a temporary name in the same folder, so that the base image
// appears whole or not at all.
std::error_code copy_base_image(fs::path const& source, fs::path const& target)
{
    auto const temporary = target.parent_path() / fmt::format(".{}.part", target.filename().string());
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        fs::rename(temporary, target, error);
    return error;
}

void remove_quietly(fs::path const& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace

fs::path resolve_next_base_backup_path(fs::path const& product_dir, fs::path const& file, std::string_view locale)
{
    auto const extension = utf8_extension(file);
    auto const trimmed = extension ? std::optional<std::string_view>(core::trim_unicode(*extension)) : std::nullopt;
    for (std::uint64_t number = 1;; ++number) {
        auto candidate = product_dir / dirs::product_base_image_backup_file_name(locale, number, trimmed);
        if (!occupied(candidate))
            return candidate;
    }
}

AppResult<nlohmann::ordered_json> list_library_products(app::AppState const& state)
{
    auto out = nlohmann::ordered_json::array();
    for (auto const& product : TRY(state.product_library_repository().list_all()))
        out.push_back(product.to_json());
    return out;
}

AppResult<nlohmann::ordered_json> get_library_product(app::AppState const& state, GetProductPayload const& payload)
{
    return product_or_null(TRY(state.product_library_repository().get_by_id(payload.id)));
}

AppResult<nlohmann::ordered_json> create_product_with_base_image(
    app::AppState const& state, CreateProductWithBaseImagePayload const& payload)
{
    auto const& settings = state.settings_repository();
    TRY(paths::require_workspace_folder(settings));
    auto const library = TRY(ensure_workspace_library_root(settings, dirs::LibraryKind::Products));

    std::string name(core::trim_unicode(payload.name));
    if (name.empty())
        name = kUntitledLibraryProduct;
    auto stem = paths::sanitize_folder_name(name);
    if (stem.empty())
        stem = kUntitledLibraryProduct;
    stem = first_code_points(stem, kProductDirStemLength);

    auto const product_dir = TRY(allocate_product_dir(library, stem));
    auto const locale = settings.get_app_locale();
    if (!locale) {
        remove_quietly(product_dir);
        return std::unexpected(locale.error());
    }
    auto const source = fs::path(payload.image_path);
    auto const base_image = product_dir / dirs::product_base_image_file_name(*locale, utf8_extension(source).value_or("png"));
    if (auto error = copy_base_image(source, base_image)) {
        remove_quietly(product_dir);
        return core::format_error(kCopyBaseImageFailed, error.message());
    }

    auto const now = infra::db::current_time_ms();
    LibraryProduct product {core::new_library_product_id(), name, payload.selling_points, core::to_valid_utf8(base_image.native()),
        core::to_valid_utf8(product_dir.native()), now, now};
    if (auto inserted = state.product_library_repository().insert(product); !inserted) {
        remove_quietly(product_dir);
        return core::format_error(kInsertProductFailed, inserted.error().message);
    }
    return product.to_json();
}

AppResult<nlohmann::ordered_json> set_library_product_base_image(app::AppState const& state, SetBaseImagePayload const& payload)
{
    auto const product = TRY(state.product_library_repository().get_by_id(payload.id));
    if (!product)
        return core::app_error(std::string(kProductNotFound));
    std::string const selected_text(core::trim_unicode(payload.selected_image_path));
    if (selected_text.empty())
        return core::app_error(std::string(kSelectBaseImage));
    fs::path const product_dir(std::string(core::trim_unicode(product->product_dir_path)));
    std::error_code error;
    if (!fs::is_directory(product_dir, error))
        return core::app_error(std::string(kProductDirInvalid));
    fs::path const selected(selected_text);
    if (!fs::exists(selected, error))
        return core::app_error(std::string(kSelectedImageMissing));
    if (!selected.has_parent_path() || significant_components(selected.parent_path()) != significant_components(product_dir))
        return core::app_error(std::string(kImageOutsideProductDir));
    if (!is_image_file(selected))
        return core::app_error(std::string(kNotAnImage));
    auto const locale = TRY(state.settings_repository().get_app_locale());

    fs::path const current(std::string(core::trim_unicode(product->base_image_path)));
    auto const selected_name = file_name_text(selected);
    if (normalize_path(current.native()) == normalize_path(selected.native()) || selected_name == file_name_text(current)
        || dirs::is_product_base_image_file_name(selected))
        return base_image_result(state, *product);

    auto const target = product_dir / dirs::product_base_image_file_name(locale, utf8_extension(selected).value_or("png"));
    core::RenameMap renames;
    if (!current.empty() && occupied(current)) {
        if (auto moved = move_to_backup(product_dir, current, locale, renames))
            return core::format_error(kRenameOldBaseImageFailed, moved.message());
    }
    for (int attempt = 0;; ++attempt) {
        if (occupied(target)) {
            if (auto moved = move_to_backup(product_dir, target, locale, renames))
                return core::format_error(kMoveTargetOccupantFailed, moved.message());
        }
        auto const moved = move_without_replacing(selected, target);
        if (!moved)
            break;
        // Anything else, or a name taken again and again, ends the change.
        if (moved != std::errc::file_exists || attempt + 1 >= kMoveAttempts)
            return core::format_error(kRenameNewBaseImageFailed, moved.message());
    }
    renames[selected_text] = target.string();

    auto const target_text = core::to_valid_utf8(target.native());
    auto updated = TRY(update_product(state, product->id, &LibraryProduct::base_image_path, target_text,
        [](auto const& repository, std::string_view id, std::string_view value, std::int64_t now) {
            return repository.update_base_image_path(id, value, now);
        }));
    if (!updated)
        return core::app_error(std::string(kProductNotFound));

    auto const lock = core::cloud_sync::workspace_snapshot_lock(updated->id);
    std::lock_guard guard(*lock);
    auto const snapshot = TRY(state.workspace_snapshot_repository().get(updated->id));
    nlohmann::ordered_json snapshot_json = text_or_null(snapshot);
    if (snapshot) {
        if (auto rewritten = core::rewrite_snapshot_paths(*snapshot, renames)) {
            TRY_VOID(state.workspace_snapshot_repository().upsert(updated->id, *rewritten, infra::db::current_time_ms()));
            snapshot_json = *rewritten;
        }
    }
    return nlohmann::ordered_json {{"product", updated->to_json()}, {"snapshotJson", std::move(snapshot_json)}};
}

AppResult<nlohmann::ordered_json> rename_library_product(app::AppState const& state, RenameProductPayload const& payload)
{
    std::string name(core::trim_unicode(payload.name));
    if (name.empty())
        return core::app_error(std::string(kProductNameEmpty));
    auto updated = TRY(update_product(state, payload.id, &LibraryProduct::name, std::move(name),
        [](auto const& repository, std::string_view id, std::string_view value, std::int64_t now) {
            return repository.update_name(id, value, now);
        }));
    if (!updated)
        return core::app_error(std::string(kProductNotFound));
    return updated->to_json();
}

AppResult<nlohmann::ordered_json> update_library_product_selling_points(
    app::AppState const& state, UpdateProductSellingPointsPayload const& payload)
{
    auto updated
        = TRY(update_product(state, payload.id, &LibraryProduct::selling_points, std::string(core::trim_unicode(payload.selling_points)),
            [](auto const& repository, std::string_view id, std::string_view value, std::int64_t now) {
                return repository.update_selling_points(id, value, now);
            }));
    if (!updated)
        return core::app_error(std::string(kProductNotFound));
    return updated->to_json();
}

AppResult<void> delete_library_product(app::AppState const& state, DeleteProductPayload const& payload)
{
    auto const product = TRY(state.product_library_repository().get_by_id(payload.id));
    if (!product)
        return core::app_error(std::string(kProductNotFoundKey));
    // The row is what the library shows: leftovers of these two are harmless.
    (void)state.workspace_snapshot_repository().remove(product->id);
    (void)state.product_tag_repository().delete_assignments_for_subject(product->id);
    TRY_VOID(state.product_library_repository().remove(product->id));
    if (!payload.remove_product_dir)
        return {};
    return remove_product_directory_if_safe(state.settings_repository(), product->product_dir_path);
}

AppResult<void> remove_product_directory_if_safe(infra::db::SettingsRepository const& settings, std::string_view product_dir)
{
    fs::path const folder(std::string(core::trim_unicode(product_dir)));
    std::error_code error;
    auto const status = fs::symlink_status(folder, error);
    // A link is never followed: whatever it points at is not ours to remove.
    if (folder.empty() || (!fs::is_directory(status) && !fs::is_symlink(status)))
        return {};
    auto const workspace_text = TRY(settings.get_workspace_directory());
    if (!workspace_text)
        return core::app_error(std::string(kWorkspaceNotConfiguredKey));
    fs::path const workspace(*workspace_text);
    if (fs::is_symlink(status) || has_parent_reference(folder)
        || !dirs::is_path_under_library(workspace, dirs::LibraryKind::Products, folder))
        return core::app_error(std::string(kProductDirOutsideLibraryKey));
    if (is_library_folder(workspace, dirs::LibraryKind::Products, folder))
        return core::app_error(std::string(kCannotDeleteLibraryRootKey));
    if (!is_strictly_inside_library(workspace, dirs::LibraryKind::Products, folder))
        return core::app_error(std::string(kProductDirOutsideLibraryKey));
    fs::remove_all(folder, error);
    if (error)
        return core::format_error(kDeleteProductDirFailed, error.message());
    return {};
}

} // namespace velmora::api::product_library
