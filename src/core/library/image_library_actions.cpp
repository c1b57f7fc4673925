/*
 * Orders, regenerates, imports and deletes items of the model and scene libraries, with one set of
 * code steered by a small table of constants per library. An order runs from the form to the
 * library folder, a free base name, a cloud task and last the database row, which needs the task's
 * id. An import has no cloud task: the picture is copied into the scenes folder first, and a
 * finished row follows. Both take the names already in use from the forms of the stored items, so
 * a base name has to be recorded there to count as taken.
 */
#include "core/library/image_library_actions.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/unicode_case.h"
#include "core/base/uuid.h"
#include "core/library/workspace_library_root.h"
#include "core/tasks/task_creation.h"
#include "infra/atomic_file.h"
#include "infra/db/database.h"
#include "infra/exclusive_create.h"

namespace velmora::core::library {

namespace fs = std::filesystem;
namespace dirs = workspace_library_dirs;
namespace exclusive_create = infra::exclusive_create;
using infra::atomic_file::PendingFile;
using infra::db::ImageLibraryRepository;

namespace {

// Where the twins differ.
struct Library {
    // Key of the form field that must hold a non-blank name.
    std::string_view name_key;
    std::string_view name_empty;
    std::string_view not_found;
    std::string_view product_type;
    dirs::LibraryKind folder;
    // A format string with a place for the system's message, unlike the plain texts above.
    std::string_view delete_failed;
};

constexpr Library kModels {
    "model_name", kModelNameEmpty, kModelNotFound, "cloud.model_generate", dirs::LibraryKind::Models, kDeleteModelImageFailed};
constexpr Library kScenes {
    "scene_name", kSceneNameEmpty, kSceneNotFound, "cloud.scene_generate", dirs::LibraryKind::Scenes, kDeleteSceneImageFailed};

// Whatever is not Models counts as Scenes, here and in repository(); a third library would need a
// branch in both.
Library const& traits(ImageLibrary library) { return library == ImageLibrary::Models ? kModels : kScenes; }

// Gathers the trimmed base names recorded in the items' forms. An item whose form is no object, or
// whose base name is missing, not a string or blank, adds nothing. The disk is not consulted;
// copy_scene_image learns of occupying files when it places its own.
std::set<std::string> taken_base_names(std::vector<ImageLibraryItem> const& items)
{
    std::set<std::string> names;
    for (auto const& item : items) {
        if (!item.form_input.is_object())
            continue;
        auto const found = item.form_input.find(kCustomBaseNameKey);
        if (found == item.form_input.end() || !found->is_string())
            continue;
        auto const name = trim_unicode(found->get_ref<std::string const&>());
        if (!name.empty())
            names.emplace(name);
    }
    return names;
}

// Returns the candidate itself when it is free, else the first free number from 2 on: with "Anna"
// and "Anna2" taken, "Anna" becomes "Anna3". The comparison is exact, so "anna" does not block
// "Anna".
std::string unique_base_name(std::set<std::string> const& taken, std::string const& candidate)
{
    if (!taken.contains(candidate))
        return candidate;
    for (std::uint64_t number = 2;; ++number) {
        auto numbered = fmt::format("{}{}", candidate, number);
        if (!taken.contains(numbered))
            return numbered;
    }
}

// The form in here is the one without the access token, fit to be stored in a row.
struct Generated {
    std::string name;
    nlohmann::json form;
    Task task;
};

// Points the form at the library folder under a unique base name and creates
// the cloud task; the token goes into the task input alone.
AppResult<Generated> create_generate_task(Library const& library, ImageLibraryRepository const& repository,
    infra::db::SettingsRepository const& settings, TaskActions const& tasks, nlohmann::json form, std::string_view token)
{
    // Erasing by key throws on a JSON value that is no object, so this check has to come before
    // the erase calls below.
    if (!form.is_object())
        return format_error(kFormInputNotObject);
    auto const name_value = form.find(library.name_key);
    if (name_value == form.end() || !name_value->is_string() || trim_unicode(name_value->get_ref<std::string const&>()).empty())
        return format_error(library.name_empty);
    std::string name(trim_unicode(name_value->get_ref<std::string const&>()));
    auto const folder = TRY(ensure_workspace_library_root(settings, library.folder));
    // When an item is regenerated, the list still holds that item, so its own old base name counts
    // as taken: "Anna" ordered again becomes "Anna2".
    auto const items = TRY(repository.list_all());

    // Whatever the caller sent under these keys is dropped: folder and base name are decided here,
    // and a token left in the form would reach the database row.
    form.erase(std::string(kOutputDirKey));
    form.erase(std::string(kCustomBaseNameKey));
    form.erase(std::string(kCloudAccessTokenKey));
    form[std::string(kOutputDirKey)] = to_valid_utf8(folder.native());
    form[std::string(kCustomBaseNameKey)] = unique_base_name(taken_base_names(items), name);

    TaskInput request;
    request.product_type = library.product_type;
    // Copied, not moved: the token is added to this copy, while the form without it goes back to
    // the caller.
    request.input = form;
    request.input[std::string(kCloudAccessTokenKey)] = std::string(trim_unicode(token));
    request.task_role = TaskRole::ExecutableRoot;
    auto task = TRY(tasks.create_task(std::move(request)));
    return Generated {std::move(name), std::move(form), std::move(task)};
}

// Covers the symbols Windows does not allow in file names and the control characters 0 to 31 and
// 127 to 159. Replacing the slash also keeps a name from turning into a path of several parts.
bool is_forbidden_in_scene_name(char32_t code_point)
{
    switch (code_point) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|': return true;
    default: return code_point <= 31 || (code_point >= 127 && code_point <= 159);
    }
}

// Copies into a temporary file of the scenes folder, which then takes the
// first base name that neither an item records nor a file occupies: the image
// appears whole or not at all, and never replaces another file.
AppResult<std::pair<std::string, fs::path>> copy_scene_image(
    fs::path const& source, fs::path const& folder, std::set<std::string> taken, std::string const& base, std::string const& extension)
{
    auto pending = PendingFile::create_in(folder);
    if (!pending)
        return format_error(kCopySceneImageFailed, pending.error().message);
    if (auto copied = pending->append_file(source); !copied)
        return format_error(kCopySceneImageFailed, copied.error().message);
    // The picture is copied once and each round only tries another name. With "Hall.png" on disk
    // but in no item, the first round fails on "Hall", which then joins the taken names, and the
    // second tries "Hall2".
    for (int attempt = 0; attempt < kSceneImportAttempts; ++attempt) {
        auto name = unique_base_name(taken, base);
        auto target = folder / fmt::format("{}.{}", name, extension);
        auto const placed = pending->place_if_free(target);
        if (!placed)
            return format_error(kCopySceneImageFailed, placed.error().message);
        if (*placed == PendingFile::Placement::Placed)
            return std::pair {std::move(name), std::move(target)};
        taken.insert(std::move(name));
    }
    return format_error(kCopySceneImageFailed, std::make_error_code(std::errc::file_exists).message());
}

// Only a file strictly inside the library's folder of the current workspace
// is the item's to remove; anything else (a row pointing elsewhere, an older
// workspace) is left where it is.
AppResult<bool> is_in_library_folder(infra::db::SettingsRepository const& settings, dirs::LibraryKind kind, fs::path const& image)
{
    auto const workspace = TRY(settings.get_workspace_directory());
    // Without a workspace the answer is false, not an error, so delete_item leaves the file and
    // still removes the row.
    return workspace && is_strictly_inside_library(fs::path(std::string(trim_unicode(*workspace))), kind, image);
}

} // namespace

// Works on code points, not bytes, because the control characters 128 to 159 take two bytes in
// UTF-8, and a bytewise test would hit the continuation bytes of ordinary letters. The name "a/b:
// c. " becomes "a_b_ c".
std::string clean_scene_base_name(std::string_view name)
{
    auto const valid = to_valid_utf8(name);
    std::string cleaned;
    std::size_t index = 0;
    while (index < valid.size()) {
        auto const start = index;
        auto const lead = static_cast<unsigned char>(valid[index++]);
        char32_t code_point = lead;
        if (lead >= 0x80) {
            int const extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            // The mask strips the length bits from the lead byte. For the bytes 0xC2 0x85, extra
            // is 1, 0xC2 & 0x1F is 2, and (2 << 6) | 5 is 133, a forbidden control character.
            code_point = lead & (0x3F >> extra);
            for (int count = 0; count < extra && index < valid.size(); ++count)
                code_point = (code_point << 6) | (static_cast<unsigned char>(valid[index++]) & 0x3F);
        }
        if (is_forbidden_in_scene_name(code_point))
            cleaned += '_';
        else
            cleaned.append(valid, start, index - start);
    }
    // A name made of dots and spaces alone ends up empty, which import_scene reports as an error.
    auto const first = cleaned.find_first_not_of(". ");
    if (first == std::string::npos)
        return {};
    auto const last = cleaned.find_last_not_of(". ");
    return cleaned.substr(first, last - first + 1);
}

ImageLibraryRepository const& ImageLibraryActions::repository(ImageLibrary library) const
{
    return library == ImageLibrary::Models ? m_models : m_scenes;
}

// The task comes before the row, because the row's id is the library's prefix followed by the
// task's id. The item starts as Generating with an empty image path.
AppResult<ImageLibraryOrder> ImageLibraryActions::create_item(
    ImageLibrary library, nlohmann::json form_input, std::string_view access_token) const
{
    auto const& items = repository(library);
    auto generated = TRY(create_generate_task(traits(library), items, m_settings, m_tasks, std::move(form_input), access_token));
    auto const now = infra::db::current_time_ms();
    ImageLibraryItem item {fmt::format("{}{}", items.kind().id_prefix, generated.task.id), generated.name, ImageLibraryStatus::Generating,
        std::move(generated.form), "", generated.task.id, std::nullopt, now, now};
    TRY_VOID(items.insert(item));
    return ImageLibraryOrder {std::move(item), std::move(generated.task)};
}

// Both refusals come before the task is created, so a refused request orders nothing. The item
// keeps its id while name, form and task id are replaced, so the id no longer tells the current
// task.
AppResult<ImageLibraryOrder> ImageLibraryActions::regenerate_item(
    ImageLibrary library, std::string_view id, nlohmann::json form_input, std::string_view access_token) const
{
    auto const& items = repository(library);
    auto const existing = TRY(items.get_by_id(id));
    if (!existing)
        return format_error(traits(library).not_found);
    if (existing->imported())
        return format_error(kImportedSceneNoRegenerateKey);
    auto generated = TRY(create_generate_task(traits(library), items, m_settings, m_tasks, std::move(form_input), access_token));
    TRY_VOID(items.update_generating(id, generated.name, generated.form, generated.task.id, infra::db::current_time_ms()));
    // Read again to return the row as stored; an item deleted in the meantime is reported as not
    // found.
    auto updated = TRY(items.get_by_id(id));
    if (!updated)
        return format_error(traits(library).not_found);
    return ImageLibraryOrder {std::move(*updated), std::move(generated.task)};
}

// The file goes before the row: when its removal fails, the row stays and the deletion can be
// repeated. A file that is gone or lies outside the library folder does not stop the row's
// removal.
AppResult<void> ImageLibraryActions::delete_item(ImageLibrary library, std::string_view id) const
{
    auto const& items = repository(library);
    auto const item = TRY(items.get_by_id(id));
    if (!item)
        return {};
    fs::path const image(std::string(trim_unicode(item->image_path)));
    if (!image.empty() && exclusive_create::path_exists(image) && TRY(is_in_library_folder(m_settings, traits(library).folder, image))) {
        std::error_code error;
        fs::remove(image, error);
        if (error)
            return format_error(traits(library).delete_failed, error.message());
    }
    return items.delete_by_id(item->id);
}

// The row is inserted last, because its path and base name are known only once the copy has been
// placed. With no cloud task behind it, the item gets a task id made of a prefix and a random
// UUID.
AppResult<ImageLibraryItem> ImageLibraryActions::import_scene(std::string_view scene_name, std::string_view source_image_path) const
{
    std::string const name(trim_unicode(scene_name));
    if (name.empty())
        return format_error(kSceneNameEmptyKey);
    fs::path const source(std::string(trim_unicode(source_image_path)));
    std::error_code error;
    if (source.empty() || !fs::is_regular_file(source, error))
        return format_error(kSceneImageInvalidKey);
    auto const file_name = source.filename().string();
    // Takes the text after the last dot: "hall.final.JPG" gives "JPG", lowercased below, while
    // "hall" and "hall." are refused.
    auto const dot = file_name.rfind('.');
    auto const extension = dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
    if (extension.empty() || !is_valid_utf8(extension))
        return format_error(kSceneImageExtUnknownKey);
    auto const folder = TRY(ensure_workspace_library_root(m_settings, dirs::LibraryKind::Scenes));
    auto const items = TRY(m_scenes.list_all());
    auto const base = clean_scene_base_name(name);
    if (base.empty())
        return format_error(kSceneNameInvalidCharsKey);
    auto const [unique, target] = TRY(copy_scene_image(source, folder, taken_base_names(items), base, unicode_lowercase(extension)));

    auto const now = infra::db::current_time_ms();
    // The item keeps the name as typed, the file the cleaned one. Recording the base name here
    // reserves it, since taken_base_names reads it on later orders and imports.
    nlohmann::json form {{"scene_name", name}, {std::string(kSceneImportedKey), true}, {std::string(kCustomBaseNameKey), unique}};
    ImageLibraryItem item {fmt::format("{}{}", kSceneImportIdPrefix, random_uuid_v4()), name, ImageLibraryStatus::Success, std::move(form),
        to_valid_utf8(target.native()), fmt::format("{}{}", kSceneImportTaskPrefix, random_uuid_v4()), std::nullopt, now, now};
    TRY_VOID(m_scenes.insert(item));
    return item;
}

} // namespace velmora::core::library
