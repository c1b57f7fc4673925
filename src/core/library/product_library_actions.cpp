/*
 * Creates, changes and deletes library products, each a database row paired with a folder that
 * holds its base image. Creation and a change of base image touch the files first and the row
 * after, while deletion removes the rows first and the folder last. A change of base image
 * collects its renames in a map, which is then used to rewrite the paths inside the product's
 * workspace snapshot. Saving and rewriting a snapshot take the same lock, obtained by product id,
 * so neither overwrites the other's work unseen.
 */
#include "core/library/product_library_actions.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/folder_name.h"
#include "core/base/text.h"
#include "core/base/uuid.h"
#include "core/base/workspace_library_dirs.h"
#include "core/cloud_sync/workspace_reconcile.h"
#include "core/library/subject_tags.h"
#include "core/library/workspace_library_root.h"
#include "core/library/workspace_snapshot_paths.h"
#include "infra/atomic_file.h"
#include "infra/db/database.h"
#include "infra/exclusive_create.h"

namespace velmora::core::library {

namespace fs = std::filesystem;
namespace dirs = workspace_library_dirs;
namespace exclusive_create = infra::exclusive_create;
using infra::atomic_file::PendingFile;

namespace {

// A taken target name yields to the next free backup name this many times.
constexpr int kMoveAttempts = 16;

// Looks at the entry itself and not at a link's target, so a dangling link also occupies its name.
// A path that cannot be examined counts as free; the calls that create or rename without replacing
// have the last word.
bool occupied(fs::path const& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The first `length` code points of UTF-8 text.
std::string first_code_points(std::string_view text, std::size_t length)
{
    std::size_t end = 0;
    // Continuation bytes look like 10xxxxxx, and the inner loop steps over them, so the cut never
    // falls inside a character. With a length of 2, the four bytes of "éab" yield the three bytes
    // of "éa".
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
    // The extension comes with its dot, so "a." gives a lone "." and counts as none. A file called
    // just ".png" has no extension either, since std::filesystem takes a leading dot as part of
    // the stem.
    auto extension = path.extension().string();
    if (extension.size() <= 1 || !is_valid_utf8(extension))
        return std::nullopt;
    return extension.substr(1);
}

// Judges by the name alone and does not open the file; "Photo.JPG" passes because the extension is
// lowercased first.
bool is_image_file(fs::path const& path)
{
    auto const extension = utf8_extension(path);
    if (!extension)
        return false;
    auto const lower = ascii_lowercase(*extension);
    static constexpr std::array<std::string_view, 7> kImageExtensions {"png", "jpg", "jpeg", "webp", "gif", "bmp", "avif"};
    return std::ranges::find(kImageExtensions, lower) != kImageExtensions.end();
}

// The result is for comparing, not for opening: on Linux a backslash can be part of a file name,
// and the replaced text would then name another path.
std::string normalize_path(std::string_view path)
{
    auto text = to_valid_utf8(path);
    std::ranges::replace(text, '\\', '/');
    return text;
}

// Path components with empty and "." ones left out.
std::vector<std::string> significant_components(fs::path const& path)
{
    // Makes "/a/./b/" equal to "/a/b", as a trailing slash shows up as an empty last part. A ".."
    // is kept, so "/a/x/../b" stays different.
    std::vector<std::string> parts;
    for (auto const& part : path) {
        if (!part.empty() && part != ".")
            parts.push_back(part.string());
    }
    return parts;
}

// Tests whole components, so a folder named "a..b" is no match.
bool has_parent_reference(fs::path const& path)
{
    return std::ranges::any_of(path, [](fs::path const& part) { return part == ".."; });
}

// Empty when the name is not UTF-8 or the path ends in a slash.
std::string file_name_text(fs::path const& path)
{
    auto name = path.filename().string();
    return is_valid_utf8(name) ? name : std::string();
}

// Renames without ever replacing what is at `to`: a taken name is
// `file_exists`.
std::error_code move_without_replacing(fs::path const& from, fs::path const& to)
{
    // The kernel checks and renames in one step, so no file can slip in between. A taken name
    // gives EEXIST, which compares equal to the std::errc::file_exists that the callers test for.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    // These two codes are taken to mean that the flag is not supported; other errors are final.
    if (errno != EINVAL && errno != ENOSYS)
        return {errno, std::generic_category()};
    // A file system without the flag: a hard link never replaces either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return {errno, std::generic_category()};
    // Until this call the file has both names, so an interruption here leaves the data reachable.
    if (::unlink(from.c_str()) != 0)
        return {errno, std::generic_category()};
    return {};
}

// Moves `file` to the next free backup name, moving on when a name is taken
// between the look and the rename; records the move.
std::error_code move_to_backup(fs::path const& product_dir, fs::path const& file, std::string_view locale, RenameMap& renames)
{
    std::error_code error;
    for (int attempt = 0; attempt < kMoveAttempts; ++attempt) {
        auto const backup = resolve_next_base_backup_path(product_dir, file, locale);
        error = move_without_replacing(file, backup);
        if (!error) {
            // Recorded only after the rename has succeeded, so the map holds nothing but moves
            // that happened on disk.
            renames[file.string()] = backup.string();
            return {};
        }
        // Only a taken name is worth another round, which looks for a new free name; after the
        // last round its file_exists error goes back.
        if (error != std::errc::file_exists)
            return error;
    }
    return error;
}

// Reads, writes one field, and answers the record read with the field and
// time replaced; none when the product is missing.
template <class Write>
AppResult<std::optional<LibraryProduct>> update_product(infra::db::ProductLibraryRepository const& products, std::string_view id,
    std::string LibraryProduct::*field, std::string value, Write write)
{
    // The member pointer and the writer must name the same field; only the caller ensures that the
    // returned record matches the row.
    auto product = TRY(products.get_by_id(id));
    if (!product)
        return std::nullopt;
    auto const now = infra::db::current_time_ms();
    // The row is written while `value` is still whole; then the string is moved into the record.
    // Using one `now` for both keeps the record in step with the row without a second read.
    TRY_VOID(write(products, id, value, now));
    (*product).*field = std::move(value);
    product->updated_at = now;
    return product;
}

// The random UUID after the stem lets several products share a name. The look beforehand only
// saves an attempt: the creation itself decides, and a name lost in between leads to another
// round, while a real failure ends the search.
AppResult<fs::path> allocate_product_dir(fs::path const& library, std::string_view stem)
{
    for (int attempt = 0; attempt < kProductDirAttempts; ++attempt) {
        auto candidate = library / fmt::format("{}_{}", stem, random_uuid_v4());
        if (occupied(candidate))
            continue;
        auto const created = exclusive_create::create_new_folder(candidate);
        if (!created)
            return format_error(kCreateProductDirFailed, created.error().message());
        if (*created == exclusive_create::NewFolder::Created)
            return candidate;
    }
    return format_error(kNoUniqueProductDir);
}

// Copies through a temporary file in the same folder, so that the base image
// appears whole or not at all.
AppResult<void> copy_base_image(fs::path const& source, fs::path const& target)
{
    auto pending = TRY(PendingFile::create_in(target.parent_path()));
    TRY_VOID(pending.append_file(source));
    return pending.replace(target);
}

// Serves the failure paths of create_product_with_base_image, where the first error is the one to
// return; a folder that cannot be removed stays.
void remove_quietly(fs::path const& folder)
{
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Removes a product folder only when it is a real folder strictly inside a
// products library folder of the workspace, lexically and on disk.
AppResult<void> remove_product_directory_if_safe(infra::db::SettingsRepository const& settings, std::string_view product_dir)
{
    fs::path const folder(std::string(trim_unicode(product_dir)));
    std::error_code error;
    auto const status = fs::symlink_status(folder, error);
    // A link is never followed: whatever it points at is not ours to remove.
    if (folder.empty() || (!fs::is_directory(status) && !fs::is_symlink(status)))
        return {};
    // Reached only for a folder or a link. An empty path, a missing entry or a plain file has
    // already returned as success with nothing removed, even when no workspace is set.
    auto const workspace_text = TRY(settings.get_workspace_directory());
    if (!workspace_text)
        return format_error(kWorkspaceNotConfiguredKey);
    fs::path const workspace(*workspace_text);
    // A ".." could lead out of the library although the path begins with the library's own, as in
    // "library/x/../../other", so it is refused along with links.
    if (fs::is_symlink(status) || has_parent_reference(folder)
        || !dirs::is_path_under_library(workspace, dirs::LibraryKind::Products, folder))
        return format_error(kProductDirOutsideLibraryKey);
    // Removing the library folder itself would take the products in it along, so this case gets
    // its own message ahead of the strict test.
    if (is_library_folder(workspace, dirs::LibraryKind::Products, folder))
        return format_error(kCannotDeleteLibraryRootKey);
    if (!is_strictly_inside_library(workspace, dirs::LibraryKind::Products, folder))
        return format_error(kProductDirOutsideLibraryKey);
    fs::remove_all(folder, error);
    if (error)
        return format_error(kDeleteProductDirFailed, error.message());
    return {};
}

} // namespace

// Counts up from 1 and returns the first free name without reserving it. A caller must therefore
// move without replacing and ask again when the name has been taken, as move_to_backup does.
fs::path resolve_next_base_backup_path(fs::path const& product_dir, fs::path const& file, std::string_view locale)
{
    auto const extension = utf8_extension(file);
    // Only a view into `extension`, which has to stay alive through the loop.
    auto const trimmed = extension ? std::optional<std::string_view>(trim_unicode(*extension)) : std::nullopt;
    for (std::uint64_t number = 1;; ++number) {
        auto candidate = product_dir / dirs::product_base_image_backup_file_name(locale, number, trimmed);
        if (!occupied(candidate))
            return candidate;
    }
}

// Builds the folder, then the image, then the row. Each failure after the folder exists removes
// the folder again before the error is returned, and a new step added after the allocation must do
// the same.
AppResult<LibraryProduct> ProductLibraryActions::create_product_with_base_image(ProductWithBaseImage const& request) const
{
    TRY(require_workspace_folder(m_settings));
    auto const library = TRY(ensure_workspace_library_root(m_settings, dirs::LibraryKind::Products));

    std::string name(trim_unicode(request.name));
    if (name.empty())
        name = kUntitledLibraryProduct;
    // The row keeps the name as typed and only the folder uses the sanitized form. If sanitizing
    // leaves nothing, the folder gets the placeholder while the product keeps its name.
    auto stem = sanitize_folder_name(name);
    if (stem.empty())
        stem = kUntitledLibraryProduct;
    stem = first_code_points(stem, kProductDirStemLength);

    auto const product_dir = TRY(allocate_product_dir(library, stem));
    // Not wrapped in TRY, which would return without removing the new folder.
    auto const locale = m_settings.get_app_locale();
    if (!locale) {
        remove_quietly(product_dir);
        return std::unexpected(locale.error());
    }
    auto const source = fs::path(request.image_path);
    // A source without a usable extension is stored as png; its bytes are copied unchanged.
    auto const base_image = product_dir / dirs::product_base_image_file_name(*locale, utf8_extension(source).value_or("png"));
    if (auto copied = copy_base_image(source, base_image); !copied) {
        remove_quietly(product_dir);
        return format_error(kCopyBaseImageFailed, copied.error().message);
    }

    auto const now = infra::db::current_time_ms();
    LibraryProduct product {new_library_product_id(), name, request.selling_points, to_valid_utf8(base_image.native()),
        to_valid_utf8(product_dir.native()), now, now};
    if (auto inserted = m_products.insert(product); !inserted) {
        remove_quietly(product_dir);
        return format_error(kInsertProductFailed, inserted.error().message);
    }
    return product;
}

// Checks the choice, renames files, then brings the row and the snapshot in line. The checks
// change nothing, so a refused choice leaves disk and database as they were. The picture must
// already lie in the product folder, because it is renamed into place and not copied.
AppResult<BaseImageResult> ProductLibraryActions::set_base_image(std::string_view id, std::string_view selected_image_path) const
{
    auto const product = TRY(m_products.get_by_id(id));
    if (!product)
        return format_error(kProductNotFound);
    std::string const selected_text(trim_unicode(selected_image_path));
    if (selected_text.empty())
        return format_error(kSelectBaseImage);
    fs::path const product_dir(std::string(trim_unicode(product->product_dir_path)));
    std::error_code error;
    if (!fs::is_directory(product_dir, error))
        return format_error(kProductDirInvalid);
    fs::path const selected(selected_text);
    if (!fs::exists(selected, error))
        return format_error(kSelectedImageMissing);
    // Comparing components ignores a trailing slash, and asking for equality rules out subfolders:
    // with the product folder "/p", the picture "/p/sub/a.png" is refused.
    if (!selected.has_parent_path() || significant_components(selected.parent_path()) != significant_components(product_dir))
        return format_error(kImageOutsideProductDir);
    if (!is_image_file(selected))
        return format_error(kNotAnImage);
    // Read before the first rename, so that a settings error cannot leave the files half changed.
    auto const locale = TRY(m_settings.get_app_locale());

    fs::path const current(std::string(trim_unicode(product->base_image_path)));
    // A picture that is already the base image, or bears a name of the base image pattern, is not
    // renamed: the stored product and its snapshot come back unchanged.
    auto const selected_name = file_name_text(selected);
    if (normalize_path(current.native()) == normalize_path(selected.native()) || selected_name == file_name_text(current)
        || dirs::is_product_base_image_file_name(selected))
        return BaseImageResult {*product, TRY(m_snapshots.get(product->id))};

    auto const target = product_dir / dirs::product_base_image_file_name(locale, utf8_extension(selected).value_or("png"));
    RenameMap renames;
    // The old base image is kept under a backup name, not deleted. A path that is unset or whose
    // file is gone is skipped.
    if (!current.empty() && occupied(current)) {
        if (auto moved = move_to_backup(product_dir, current, locale, renames))
            return format_error(kRenameOldBaseImageFailed, moved.message());
    }
    // The target name may be held by a file the row does not mention. Each round moves such a file
    // to a backup name and then tries the rename; if another file takes the name in between, the
    // next round moves that one away too.
    for (int attempt = 0;; ++attempt) {
        if (occupied(target)) {
            if (auto moved = move_to_backup(product_dir, target, locale, renames))
                return format_error(kMoveTargetOccupantFailed, moved.message());
        }
        auto const moved = move_without_replacing(selected, target);
        if (!moved)
            break;
        // Anything else, or a name taken again and again, ends the change.
        if (moved != std::errc::file_exists || attempt + 1 >= kMoveAttempts)
            return format_error(kRenameNewBaseImageFailed, moved.message());
    }
    // The map now leads from the old base image to its backup and from the chosen picture to the
    // target, ready for the snapshot.
    renames[selected_text] = target.string();

    auto const target_text = to_valid_utf8(target.native());
    auto updated = TRY(update_product(m_products, product->id, &LibraryProduct::base_image_path, target_text,
        [](auto const& repository, std::string_view id, std::string_view value, std::int64_t now) {
            return repository.update_base_image_path(id, value, now);
        }));
    // The product may have been deleted since the first read.
    if (!updated)
        return format_error(kProductNotFound);

    // Reading, rewriting and storing happen under one lock; otherwise a save arriving in between
    // would be overwritten with older text. The handle is declared before the guard so that it
    // outlives it.
    auto const lock = cloud_sync::workspace_snapshot_lock(updated->id);
    std::lock_guard guard(*lock);
    auto snapshot = TRY(m_snapshots.get(updated->id));
    if (snapshot) {
        // An empty result means there is nothing to store, and the snapshot is returned as read.
        if (auto rewritten = rewrite_snapshot_paths(*snapshot, renames)) {
            TRY_VOID(m_snapshots.upsert(updated->id, *rewritten, infra::db::current_time_ms()));
            snapshot = std::move(rewritten);
        }
    }
    return BaseImageResult {std::move(*updated), std::move(snapshot)};
}

// Changes the row alone. The folder keeps the stem it was created with, so the stored paths still
// hold.
AppResult<LibraryProduct> ProductLibraryActions::rename_product(std::string_view id, std::string_view name) const
{
    std::string trimmed(trim_unicode(name));
    if (trimmed.empty())
        return format_error(kProductNameEmpty);
    auto updated = TRY(update_product(m_products, id, &LibraryProduct::name, std::move(trimmed),
        [](auto const& repository, std::string_view id, std::string_view value, std::int64_t now) {
            return repository.update_name(id, value, now);
        }));
    if (!updated)
        return format_error(kProductNotFound);
    return std::move(*updated);
}

// Unlike a name, selling points may be blank: an empty text clears them.
AppResult<LibraryProduct> ProductLibraryActions::update_selling_points(std::string_view id, std::string_view selling_points) const
{
    auto updated = TRY(update_product(m_products, id, &LibraryProduct::selling_points, std::string(trim_unicode(selling_points)),
        [](auto const& repository, std::string_view id, std::string_view value, std::int64_t now) {
            return repository.update_selling_points(id, value, now);
        }));
    if (!updated)
        return format_error(kProductNotFound);
    return std::move(*updated);
}

// The product is read first because its folder path is needed after the row is gone. An error from
// the folder step therefore reaches the caller when the product has already left the database.
AppResult<void> ProductLibraryActions::delete_product(std::string_view id, RemoveProductDir remove_dir) const
{
    auto const product = TRY(m_products.get_by_id(id));
    if (!product)
        return format_error(kProductNotFoundKey);
    // The row is what the library shows: leftovers of these two are harmless.
    (void)m_snapshots.remove(product->id);
    (void)m_tags.delete_assignments_for_subject(product->id);
    TRY_VOID(m_products.remove(product->id));
    if (remove_dir == RemoveProductDir::No)
        return {};
    return remove_product_directory_if_safe(m_settings, product->product_dir_path);
}

AppResult<void> ProductLibraryActions::save_workspace_snapshot(std::string_view product_id, std::string_view snapshot_json) const
{
    // Counts bytes, not characters; a snapshot of exactly the limit is accepted.
    if (snapshot_json.size() > kMaxWorkspaceSnapshotBytes)
        return format_error(kWorkspaceSnapshotTooLarge, snapshot_json.size(), kMaxWorkspaceSnapshotBytes);
    // The lock set_base_image holds while it rewrites paths, so a save waits for a running rewrite
    // to finish.
    auto const lock = cloud_sync::workspace_snapshot_lock(product_id);
    std::lock_guard guard(*lock);
    return m_snapshots.upsert(product_id, snapshot_json, infra::db::current_time_ms());
}

// The product's id serves as the subject id, the same one delete_product uses to clear the
// assignments.
AppResult<void> ProductLibraryActions::set_product_tags(std::string_view product_id, std::vector<std::string> const& tag_ids) const
{
    return set_subject_tags(m_tags, product_id, tag_ids);
}

} // namespace velmora::core::library
