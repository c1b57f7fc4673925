#include "api/image_library.h"

#include <set>
#include <system_error>

#include <fmt/format.h>

#include "api/paths.h"
#include "api/workspace_library_root.h"
#include "core/base/error_format.h"
#include "core/base/text.h"
#include "core/base/unicode_case.h"
#include "core/base/uuid.h"
#include "core/tasks/task_creation.h"
#include "infra/db/database.h"

namespace velmora::api::image_library {

namespace fs = std::filesystem;
namespace dirs = core::workspace_library_dirs;
using core::AppResult;
using core::ImageLibraryItem;
using infra::db::ImageLibraryRepository;

namespace {

// Where the commands of the twins differ.
struct Library {
    ImageLibraryRepository const& (app::AppState::*repository)() const;
    std::string_view name_key;
    std::string_view name_empty;
    std::string_view not_found;
    std::string_view product_type;
    dirs::LibraryKind folder;
    std::string_view delete_failed;
};

constexpr Library kModels {&app::AppState::model_library_repository, "model_name", kModelNameEmpty, kModelNotFound, "cloud.model_generate",
    dirs::LibraryKind::Models, kDeleteModelImageFailed};
constexpr Library kScenes {&app::AppState::scene_library_repository, "scene_name", kSceneNameEmpty, kSceneNotFound, "cloud.scene_generate",
    dirs::LibraryKind::Scenes, kDeleteSceneImageFailed};

std::set<std::string> taken_base_names(std::vector<ImageLibraryItem> const& items)
{
    std::set<std::string> names;
    for (auto const& item : items) {
        if (!item.form_input.is_object())
            continue;
        auto const found = item.form_input.find(core::kCustomBaseNameKey);
        if (found == item.form_input.end() || !found->is_string())
            continue;
        auto const name = core::trim_unicode(found->get_ref<std::string const&>());
        if (!name.empty())
            names.emplace(name);
    }
    return names;
}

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

struct Generated {
    std::string name;
    nlohmann::json form;
    core::Task task;
};

// Points the form at the library folder under a unique base name and creates
// the cloud task; the token goes into the task input alone.
AppResult<Generated> create_generate_task(app::AppState const& state, Library const& library, nlohmann::json form, std::string_view token)
{
    if (!form.is_object())
        return core::app_error(std::string(kFormInputNotObject));
    auto const name_value = form.find(library.name_key);
    if (name_value == form.end() || !name_value->is_string() || core::trim_unicode(name_value->get_ref<std::string const&>()).empty())
        return core::app_error(std::string(library.name_empty));
    std::string name(core::trim_unicode(name_value->get_ref<std::string const&>()));
    auto const folder = TRY(ensure_workspace_library_root(state.settings_repository(), library.folder));
    auto const items = TRY((state.*library.repository)().list_all());

    form.erase(std::string(core::kOutputDirKey));
    form.erase(std::string(core::kCustomBaseNameKey));
    form.erase(std::string(core::kCloudAccessTokenKey));
    form[std::string(core::kOutputDirKey)] = core::to_valid_utf8(folder.native());
    form[std::string(core::kCustomBaseNameKey)] = unique_base_name(taken_base_names(items), name);

    core::TaskInput request;
    request.product_type = library.product_type;
    request.input = form;
    request.input[std::string(core::kCloudAccessTokenKey)] = std::string(core::trim_unicode(token));
    request.task_role = core::TaskRole::ExecutableRoot;
    auto task = TRY(state.create_task(std::move(request)));
    return Generated {std::move(name), std::move(form), std::move(task)};
}

nlohmann::ordered_json created_reply(ImageLibraryRepository const& repository, ImageLibraryItem const& item, core::Task const& task)
{
    return {{repository.kind().item_key, item.to_json(repository.kind())}, {"task", task.to_json()}};
}

AppResult<nlohmann::ordered_json> list_items(app::AppState const& state, Library const& library)
{
    auto const& repository = (state.*library.repository)();
    auto out = nlohmann::ordered_json::array();
    for (auto const& item : TRY(repository.list_all()))
        out.push_back(item.to_json(repository.kind()));
    return out;
}

AppResult<nlohmann::ordered_json> create_item(app::AppState const& state, Library const& library, CreateImageLibraryPayload const& payload)
{
    auto generated = TRY(create_generate_task(state, library, payload.form_input, payload.access_token));
    auto const& repository = (state.*library.repository)();
    auto const now = infra::db::current_time_ms();
    ImageLibraryItem item {fmt::format("{}{}", repository.kind().id_prefix, generated.task.id), generated.name,
        core::ImageLibraryStatus::Generating, std::move(generated.form), "", generated.task.id, std::nullopt, now, now};
    TRY_VOID(repository.insert(item));
    return created_reply(repository, item, generated.task);
}

AppResult<nlohmann::ordered_json> regenerate_item(
    app::AppState const& state, Library const& library, RegenerateImageLibraryPayload const& payload)
{
    auto const& repository = (state.*library.repository)();
    auto const existing = TRY(repository.get_by_id(payload.id));
    if (!existing)
        return core::app_error(std::string(library.not_found));
    if (existing->imported())
        return core::app_error(std::string(kImportedSceneNoRegenerateKey));
    auto const generated = TRY(create_generate_task(state, library, payload.form_input, payload.access_token));
    TRY_VOID(repository.update_generating(payload.id, generated.name, generated.form, generated.task.id, infra::db::current_time_ms()));
    auto const updated = TRY(repository.get_by_id(payload.id));
    if (!updated)
        return core::app_error(std::string(library.not_found));
    return created_reply(repository, *updated, generated.task);
}

AppResult<void> delete_item(app::AppState const& state, Library const& library, DeleteImageLibraryPayload const& payload)
{
    auto const& repository = (state.*library.repository)();
    auto const item = TRY(repository.get_by_id(payload.id));
    if (!item)
        return {};
    fs::path const image(std::string(core::trim_unicode(item->image_path)));
    if (!image.empty() && paths::path_exists(image)) {
        std::error_code error;
        fs::remove(image, error);
        if (error)
            return core::format_error(library.delete_failed, error.message());
    }
    return repository.delete_by_id(item->id);
}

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

// Copies into the scenes folder under the first base name that neither an
// item records nor a file occupies; the file is created exclusively.
AppResult<std::pair<std::string, fs::path>> copy_scene_image(
    fs::path const& source, fs::path const& folder, std::set<std::string> taken, std::string const& base, std::string const& extension)
{
    for (int attempt = 0; attempt < kSceneImportAttempts; ++attempt) {
        auto name = unique_base_name(taken, base);
        auto target = folder / fmt::format("{}.{}", name, extension);
        auto const copied = paths::copy_to_new_file(source, target);
        if (!copied)
            return core::format_error(kCopySceneImageFailed, copied.error().message());
        if (*copied == paths::NewFile::Created)
            return std::pair {std::move(name), std::move(target)};
        taken.insert(std::move(name));
    }
    return core::format_error(kCopySceneImageFailed, std::make_error_code(std::errc::file_exists).message());
}

} // namespace

std::string clean_scene_base_name(std::string_view name)
{
    auto const valid = core::to_valid_utf8(name);
    std::string cleaned;
    std::size_t index = 0;
    while (index < valid.size()) {
        auto const start = index;
        auto const lead = static_cast<unsigned char>(valid[index++]);
        char32_t code_point = lead;
        if (lead >= 0x80) {
            int const extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            code_point = lead & (0x3F >> extra);
            for (int count = 0; count < extra && index < valid.size(); ++count)
                code_point = (code_point << 6) | (static_cast<unsigned char>(valid[index++]) & 0x3F);
        }
        if (is_forbidden_in_scene_name(code_point))
            cleaned += '_';
        else
            cleaned.append(valid, start, index - start);
    }
    auto const first = cleaned.find_first_not_of(". ");
    if (first == std::string::npos)
        return {};
    auto const last = cleaned.find_last_not_of(". ");
    return cleaned.substr(first, last - first + 1);
}

AppResult<nlohmann::ordered_json> list_model_library_items(app::AppState const& state) { return list_items(state, kModels); }

AppResult<nlohmann::ordered_json> create_model_library_item(app::AppState const& state, CreateImageLibraryPayload const& payload)
{
    return create_item(state, kModels, payload);
}

AppResult<nlohmann::ordered_json> regenerate_model_library_item(app::AppState const& state, RegenerateImageLibraryPayload const& payload)
{
    return regenerate_item(state, kModels, payload);
}

AppResult<void> delete_model_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload)
{
    return delete_item(state, kModels, payload);
}

AppResult<nlohmann::ordered_json> list_scene_library_items(app::AppState const& state) { return list_items(state, kScenes); }

AppResult<nlohmann::ordered_json> create_scene_library_item(app::AppState const& state, CreateImageLibraryPayload const& payload)
{
    return create_item(state, kScenes, payload);
}

AppResult<nlohmann::ordered_json> regenerate_scene_library_item(app::AppState const& state, RegenerateImageLibraryPayload const& payload)
{
    return regenerate_item(state, kScenes, payload);
}

AppResult<void> delete_scene_library_item(app::AppState const& state, DeleteImageLibraryPayload const& payload)
{
    return delete_item(state, kScenes, payload);
}

AppResult<nlohmann::ordered_json> import_scene_library_item(app::AppState const& state, ImportSceneLibraryPayload const& payload)
{
    std::string const name(core::trim_unicode(payload.scene_name));
    if (name.empty())
        return core::app_error(std::string(kSceneNameEmptyKey));
    fs::path const source(std::string(core::trim_unicode(payload.source_image_path)));
    std::error_code error;
    if (source.empty() || !fs::is_regular_file(source, error))
        return core::app_error(std::string(kSceneImageInvalidKey));
    auto const file_name = source.filename().string();
    auto const dot = file_name.rfind('.');
    auto const extension = dot == std::string::npos ? std::string() : file_name.substr(dot + 1);
    if (extension.empty() || !core::is_valid_utf8(extension))
        return core::app_error(std::string(kSceneImageExtUnknownKey));
    auto const folder = TRY(ensure_workspace_library_root(state.settings_repository(), dirs::LibraryKind::Scenes));
    auto const& repository = state.scene_library_repository();
    auto const items = TRY(repository.list_all());
    auto const base = clean_scene_base_name(name);
    if (base.empty())
        return core::app_error(std::string(kSceneNameInvalidCharsKey));
    auto const [unique, target] = TRY(copy_scene_image(source, folder, taken_base_names(items), base, core::unicode_lowercase(extension)));

    auto const now = infra::db::current_time_ms();
    nlohmann::json form {
        {"scene_name", name}, {std::string(core::kSceneImportedKey), true}, {std::string(core::kCustomBaseNameKey), unique}};
    ImageLibraryItem item {fmt::format("{}{}", kSceneImportIdPrefix, core::random_uuid_v4()), name, core::ImageLibraryStatus::Success,
        std::move(form), core::to_valid_utf8(target.native()), fmt::format("{}{}", kSceneImportTaskPrefix, core::random_uuid_v4()),
        std::nullopt, now, now};
    TRY_VOID(repository.insert(item));
    return item.to_json(repository.kind());
}

} // namespace velmora::api::image_library
