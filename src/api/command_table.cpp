/*
 * Holds the backend's commands as one compile-time array and answers questions about it. Each row
 * ties a command name to the argument it reads, its kind of execution, its owner and the handler
 * with its body, and static assertions stop the build when handler and argument style disagree. A
 * call reaches the table through find_command, whose row the dispatcher uses to choose a thread,
 * extract the argument and word failures, while build_command_registry walks command_table() to
 * register the bodies. The array is constant, so threads can read it without a lock.
 */
#include "api/command_table.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "api/analysis.h"
#include "api/app_release.h"
#include "api/asset_library.h"
#include "api/command_handler.h"
#include "api/image_commands.h"
#include "api/image_library.h"
#include "api/inspiration.h"
#include "api/library_tags.h"
#include "api/media_tool_installer.h"
#include "api/paths.h"
#include "api/preparation.h"
#include "api/product_library.h"
#include "api/product_workspace_snapshot.h"
#include "api/products.h"
#include "api/runtime.h"
#include "api/settings.h"
#include "api/task_files.h"
#include "api/tasks.h"
#include "api/video_frame_strip.h"
#include "api/video_poster.h"
#include "api/video_segments.h"
#include "api/workflow_automation.h"
#include "api/workspace_ppocr.h"

namespace velmora::api {

namespace {

using enum CommandKind;
using enum Subsystem;
using infra::db::SettingsRepository;

using namespace app_release;
using namespace image_library;
using namespace library_tags;
using namespace media_tool_installer;
using namespace paths;
using namespace preparation;
using namespace product_library;
using namespace product_workspace_snapshot;
using namespace products;
using namespace runtime;
using namespace settings;
using namespace tasks;
using namespace video_poster;
using namespace workflow_automation;

// Blocking commands that word their join failure themselves.
constexpr Execution kSplitVideoJob {AsyncBlockingDirect, "视频分段任务执行失败: {}"};
// The text is a format string, filled by the dispatcher with the message of an exception that
// escapes the body. It is parsed only when the failure happens, so the compiler does not check it:
// keep exactly one {}, since a second one would make fmt throw while the failure is being
// reported, and none would drop the reason from the answer. A body throwing "disk full" gives this
// text with "disk full" in place of the braces.
constexpr Execution kFrameStripJob {AsyncBlockingDirect, "逐帧拼合任务执行失败: {}"};
// Used by extract_asset_library_video_poster. Passing the whole Execution in the row's kind column
// sets both the kind and this text, whereas a bare kind such as Sync converts to an Execution with
// no text of its own.
constexpr Execution kVideoPosterJob {AsyncBlockingDirect, "生成视频封面失败: {}"};
// Used by merge_image_files_vertical. Without this text the command would answer with its own name
// followed by kCommandJoinFailedSuffix.
constexpr Execution kMergeImagesJob {AsyncBlockingDirect, "图片拼合任务执行失败: {}"};
// The colon here is the full-width one with no space after it, unlike the four texts above, and it
// reaches the caller exactly as written. Only the local run_workspace_ppocr uses this text:
// run_workspace_ppocr_cloud is AsyncRuntime, so an exception there is answered with its bare
// message.
constexpr Execution kLocalOcrJob {AsyncBlockingDirect, "OCR 任务执行失败：{}"};

// Name, argument, how it runs, owner, use of the state, body. One row a command.
// clang-format off
constexpr std::array<CommandSpec, 106> kCommands {{
    {"get_app_locale", ArgumentStyle::None, AsyncBlockingRunApp, SettingsAndFiles, TakesState::Yes, holding_handler<&SettingsRepository::get_app_locale, &SettingsRepository::held_app_locale>},
    {"set_app_locale", ArgumentStyle::Locale, AsyncBlockingRunApp, SettingsAndFiles, TakesState::Yes, handler<&set_app_locale>},
    {"get_workspace_directory", ArgumentStyle::None, AsyncBlockingRunApp, SettingsAndFiles, TakesState::Yes, holding_handler<&SettingsRepository::get_workspace_directory, &SettingsRepository::held_workspace_directory>},
    {"set_workspace_directory", ArgumentStyle::Path, AsyncBlockingRunApp, SettingsAndFiles, TakesState::Yes, handler<&set_workspace_directory>},
    {"check_app_release", ArgumentStyle::None, Sync, SettingsAndFiles, TakesState::Yes, handler<&check_app_release>},
    {"open_directory", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::No, handler<&open_directory>},
    {"reveal_path_in_file_manager", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::No, handler<&reveal_path_in_file_manager>},
    {"open_external_url", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::No, handler<&open_external_url>},
    {"save_binary_file", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::No, handler<&save_binary_file>},
    {"remove_file_if_exists", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::No, handler<&remove_file_if_exists>},
    {"resolve_incremental_file_path", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::No, handler<&resolve_incremental_file_path>},
    {"allocate_product_library_directory", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::Yes, handler<&allocate_product_library_directory>},
    {"download_inspiration_media", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::Yes, handler<&download_inspiration_media>},
    {"allocate_inspiration_cache_file", ArgumentStyle::Payload, Sync, SettingsAndFiles, TakesState::Yes, handler<&allocate_inspiration_cache_file>},
    {"create_task", ArgumentStyle::Payload, AsyncBlockingRunApp, Tasks, TakesState::Yes, handler<&create_task>},
    {"create_task_group", ArgumentStyle::Payload, AsyncBlockingRunApp, Tasks, TakesState::Yes, handler<&create_task_group>},
    {"retry_task", ArgumentStyle::Payload, AsyncBlockingRunApp, Tasks, TakesState::Yes, handler<&retry_task>},
    {"cancel_task", ArgumentStyle::Payload, AsyncBlockingRunApp, Tasks, TakesState::Yes, handler<&cancel_task>},
    {"get_task", ArgumentStyle::Payload, AsyncBlockingRunApp, Tasks, TakesState::Yes, reading_handler<&get_task>},
    {"list_tasks", ArgumentStyle::None, AsyncBlockingDirect, Tasks, TakesState::Yes, handler<&list_tasks>},
    {"list_tasks_page", ArgumentStyle::Payload, AsyncBlockingDirect, Tasks, TakesState::Yes, reading_handler<&list_tasks_page, &asks_few_rows>},
    {"list_tasks_recent", ArgumentStyle::Payload, AsyncBlockingDirect, Tasks, TakesState::Yes, reading_handler<&list_tasks_recent, &asks_few_rows>},
    {"list_task_children", ArgumentStyle::Payload, AsyncBlockingRunApp, Tasks, TakesState::Yes, reading_handler<&list_task_children>},
    {"task_summary_counts", ArgumentStyle::None, AsyncBlockingDirect, Tasks, TakesState::Yes, reading_handler<&task_summary_counts>},
    {"sync_cloud_tasks", ArgumentStyle::None, AsyncBlockingDirect, Tasks, TakesState::Yes, handler<&sync_cloud_tasks>},
    {"sync_cloud_tasks_for_page", ArgumentStyle::Payload, AsyncBlockingDirect, Tasks, TakesState::Yes, handler<&sync_cloud_tasks_for_page>},
    {"validate_task_files", ArgumentStyle::Payload, AsyncBlockingDirect, Tasks, TakesState::No, handler<&validate_task_files_sync>},
    {"scan_task_files_in_directory", ArgumentStyle::Payload, Sync, Tasks, TakesState::No, handler<&scan_task_files_in_directory>},
    {"create_workflow_automation_tasks", ArgumentStyle::Payload, Sync, Tasks, TakesState::Yes, handler<&create_workflow_automation_tasks>},
    {"get_workflow_automation_task", ArgumentStyle::Payload, Sync, Tasks, TakesState::Yes, handler<&get_workflow_automation_task>},
    {"list_workflow_automation_tasks", ArgumentStyle::None, Sync, Tasks, TakesState::Yes, handler<&list_workflow_automation_tasks>},
    {"update_workflow_automation_task", ArgumentStyle::Payload, Sync, Tasks, TakesState::Yes, handler<&update_workflow_automation_task>},
    {"try_claim_workflow_automation_task", ArgumentStyle::None, Sync, Tasks, TakesState::Yes, handler<&try_claim_workflow_automation_task>},
    {"count_workflow_automation_queued_running_tasks", ArgumentStyle::None, Sync, Tasks, TakesState::Yes, handler<&count_workflow_automation_queued_running_tasks>},
    {"get_runtime_status", ArgumentStyle::None, AsyncBlockingRunApp, Runtime, TakesState::Yes, handler<&get_runtime_status>},
    {"get_runtime_logs", ArgumentStyle::None, AsyncBlockingRunApp, Runtime, TakesState::Yes, handler<&get_runtime_logs>},
    {"get_runtime_events", ArgumentStyle::None, AsyncBlockingRunApp, Runtime, TakesState::Yes, handler<&get_runtime_events>},
    {"retry_runtime_start", ArgumentStyle::None, AsyncBlockingRunApp, Runtime, TakesState::Yes, handler<&retry_runtime_start>},
    {"get_runtime_setup_state", ArgumentStyle::None, Sync, Runtime, TakesState::Yes, handler<&get_runtime_setup_state>},
    {"set_runtime_setup_skipped", ArgumentStyle::Skipped, Sync, Runtime, TakesState::Yes, handler<&set_runtime_setup_skipped>},
    {"start_runtime_bundle_download", ArgumentStyle::None, Sync, Runtime, TakesState::Yes, handler<&start_runtime_bundle_download>},
    {"get_runtime_bundle_download_progress", ArgumentStyle::None, Sync, Runtime, TakesState::Yes, handler<&get_runtime_bundle_download_progress>},
    {"start_ffmpeg_windows_bundle_install", ArgumentStyle::None, Sync, Runtime, TakesState::Yes, handler<&start_ffmpeg_windows_bundle_install>},
    {"get_ffmpeg_windows_setup_progress", ArgumentStyle::None, Sync, Runtime, TakesState::Yes, handler<&get_ffmpeg_windows_setup_progress>},
    {"list_products", ArgumentStyle::None, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&list_products>},
    {"sync_products_from_cloud", ArgumentStyle::Payload, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&sync_products_from_cloud>},
    {"fetch_product_option", ArgumentStyle::Payload, AsyncRuntime, ProductPreparation, TakesState::Yes, handler<&fetch_product_option>},
    {"list_runtime_env_configs", ArgumentStyle::None, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&list_runtime_env_configs>},
    {"refresh_runtime_env_configs", ArgumentStyle::None, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&refresh_runtime_env_configs>},
    {"prepare_product", ArgumentStyle::Payload, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&prepare_product>},
    {"cancel_prepare_product", ArgumentStyle::Payload, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&cancel_prepare_product>},
    {"get_product_preparation_status", ArgumentStyle::Payload, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&get_product_preparation_status>},
    {"get_product_preparation_progress", ArgumentStyle::Payload, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&get_product_preparation_progress>},
    {"list_product_preparation_history", ArgumentStyle::Payload, AsyncBlockingRunApp, ProductPreparation, TakesState::Yes, handler<&list_product_preparation_history>},
    {"list_library_products", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&list_library_products>},
    {"get_library_product", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&get_library_product>},
    {"create_product_with_base_image", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&create_product_with_base_image>},
    {"rename_library_product", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&rename_library_product>},
    {"update_library_product_selling_points", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&update_library_product_selling_points>},
    {"set_library_product_base_image", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&set_library_product_base_image>},
    {"delete_library_product", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&delete_library_product>},
    {"list_product_tags", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&ProductTagCommands::list_tags>},
    {"create_product_tag", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&ProductTagCommands::create_tag>},
    {"delete_product_tag", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&ProductTagCommands::delete_tag>},
    {"set_product_tags", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&set_product_tags>},
    {"list_product_tag_assignments", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&ProductTagCommands::list_assignments>},
    {"get_product_workspace_snapshot", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&get_product_workspace_snapshot>},
    {"save_product_workspace_snapshot", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&save_product_workspace_snapshot>},
    {"list_asset_library_items", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&asset_library::list_asset_library_items>},
    {"create_asset_library_item", ArgumentStyle::Payload, AsyncRuntime, Libraries, TakesState::Yes, handler<&asset_library::create_asset_library_item>},
    {"delete_asset_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&asset_library::delete_asset_library_item>},
    {"list_asset_library_tags", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&AssetTagCommands::list_tags>},
    {"create_asset_library_tag", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&AssetTagCommands::create_tag>},
    {"delete_asset_library_tag", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&AssetTagCommands::delete_tag>},
    {"set_asset_library_tags", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&set_asset_library_tags>},
    {"list_asset_library_tag_assignments", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&AssetTagCommands::list_assignments>},
    {"list_model_library_items", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&list_model_library_items>},
    {"create_model_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&create_model_library_item>},
    {"regenerate_model_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&regenerate_model_library_item>},
    {"delete_model_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&delete_model_library_item>},
    {"list_scene_library_items", ArgumentStyle::None, Sync, Libraries, TakesState::Yes, handler<&list_scene_library_items>},
    {"create_scene_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&create_scene_library_item>},
    {"import_scene_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&import_scene_library_item>},
    {"regenerate_scene_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&regenerate_scene_library_item>},
    {"delete_scene_library_item", ArgumentStyle::Payload, Sync, Libraries, TakesState::Yes, handler<&delete_scene_library_item>},
    {"crop_image_file", ArgumentStyle::Payload, Sync, MediaTools, TakesState::No, handler<&crop_image_file>},
    {"prepare_brush_edit_square_assets", ArgumentStyle::Payload, Sync, MediaTools, TakesState::No, handler<&prepare_brush_edit_square_assets>},
    {"split_video_into_15s_segments", ArgumentStyle::Payload, kSplitVideoJob, MediaTools, TakesState::No, handler<&split_video_into_15s_segments>},
    {"build_video_frame_strip_png", ArgumentStyle::Payload, kFrameStripJob, MediaTools, TakesState::No, handler<&build_video_frame_strip_png_impl>},
    {"extract_asset_library_video_poster", ArgumentStyle::Payload, kVideoPosterJob, MediaTools, TakesState::No, handler<&extract_asset_library_video_poster>},
    {"merge_image_files_vertical", ArgumentStyle::Payload, kMergeImagesJob, MediaTools, TakesState::No, handler<&merge_image_files_vertical_impl>},
    {"analyze_product_image", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::analyze_product_image>},
    {"plan_main_image_types", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::plan_main_image_types>},
    {"plan_detail_image_screens", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::plan_detail_image_screens>},
    {"plan_amazon_a_plus_modules", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::plan_amazon_a_plus_modules>},
    {"generate_product_set_prompts", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_product_set_prompts>},
    {"generate_detail_screen_prompt", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_detail_screen_prompt>},
    {"generate_product_scene_prompt", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_product_scene_prompt>},
    {"generate_ecom_model_display_prompt", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_ecom_model_display_prompt>},
    {"generate_selling_point_conversion_prompt", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_selling_point_conversion_prompt>},
    {"generate_main_product_video_script", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_main_product_video_script>},
    {"generate_spoken_commerce_video_prompt", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_spoken_commerce_video_prompt>},
    {"generate_viral_video_replica_storyboard_prompt", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_viral_video_replica_storyboard_prompt>},
    {"generate_video_product_replace_storyboard_script", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::Yes, handler<&analysis::generate_video_product_replace_storyboard_script>},
    {"run_workspace_ppocr", ArgumentStyle::Payload, kLocalOcrJob, Analysis, TakesState::No, handler<&workspace_ppocr::run_workspace_ppocr>},
    {"run_workspace_ppocr_cloud", ArgumentStyle::Payload, AsyncRuntime, Analysis, TakesState::No, handler<&workspace_ppocr::run_workspace_ppocr_cloud>},
}};
// clang-format on

constexpr bool body_takes_argument_of(CommandSpec const& spec)
{
    // Compares two descriptions of the same argument: the row's style, which says where in the
    // call the value sits, and the handler's BodyArgument, which says what the body's last
    // parameter expects. They are written separately, so changing a body's signature without its
    // row, or the reverse, has to be caught. For example, get_task is declared as Payload, so its
    // handler must report BodyArgument::Payload; declaring the row as None would make this false
    // and stop the build.
    switch (spec.argument) {
    case ArgumentStyle::None: return spec.handler->argument == BodyArgument::None;
    case ArgumentStyle::Payload: return spec.handler->argument == BodyArgument::Payload;
    case ArgumentStyle::Locale:
    // Locale and Path differ in the key they are read from and in the reader the dispatcher checks
    // them with, but both reach the body as text. BodyArgument therefore has one value for the
    // two, and this check cannot tell a row that names Locale from one that names Path.
    case ArgumentStyle::Path: return spec.handler->argument == BodyArgument::Text;
    // Skipped stands for a boolean: take_argument checks it with read_bool before the body runs,
    // so the body has to take a flag.
    case ArgumentStyle::Skipped: return spec.handler->argument == BodyArgument::Flag;
    }
    // Reached only by a style that has no case above. Returning false makes the assertion below
    // fail for a row using such a new style until its pairing with a BodyArgument is added here.
    return false;
}

// Other code follows spec.handler without testing it, for instance build_command_registry when it
// looks for held and inline bodies, so a null here must not get past the build. This assertion
// also comes before the next one because body_takes_argument_of dereferences the handler: a null
// handler is then reported with this message first.
static_assert(std::ranges::all_of(kCommands, [](CommandSpec const& spec) { return spec.handler != nullptr; }), "every command has a body");
// The assertion covers the pairing of styles and bodies only. Whether a row's kind, owner or
// TakesState suits its body is not compared here, so those columns need care by hand when a row is
// added or a body changes.
static_assert(std::ranges::all_of(kCommands, body_takes_argument_of), "a body takes the argument its command reads");

} // namespace

// The span views an array with static storage, so references and pointers to its rows stay valid
// for the whole run. Registered bodies and queued jobs depend on this, as they keep a reference or
// pointer to a row rather than a copy. Row order matters to readers of the span too:
// command_table_json writes the commands in this order.
std::span<CommandSpec const> command_table() { return kCommands; }

// Gives a pointer to the row inside the table, or null for an unknown name, which the dispatcher
// answers with kCommandNotFound.
CommandSpec const* find_command(std::string_view name)
{
    // The scan runs in table order and stops at the first match, so names must be unique. With a
    // repeated name this would return the first row, while the registry's insert_or_assign would
    // keep the body of the last one, and a call would run one row's body under the other row's
    // kind and argument style. The whole name has to match: "get_tasks" does not find "get_task".
    auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](CommandSpec const& spec) { return spec.name == name; });
    // The end iterator has no row behind it, so it is tested before &*it turns the iterator into a
    // plain pointer.
    return it == kCommands.end() ? nullptr : &*it;
}

std::string_view argument_key(ArgumentStyle style)
{
    // These are the member names looked up in the call's argument object and also the "argument"
    // values in the exported table, so renaming one changes the contract with callers on both
    // sides. A Payload command takes its whole input from one member: create_task reads
    // {"payload": {...}}, not fields placed at the top level. For None there is no member to look
    // up, and take_argument returns before asking for a key.
    switch (style) {
    case ArgumentStyle::None: return "";
    case ArgumentStyle::Payload: return "payload";
    case ArgumentStyle::Locale: return "locale";
    case ArgumentStyle::Path: return "path";
    case ArgumentStyle::Skipped: return "skipped";
    }
    // No listed style gets here; the return covers a value outside the enumeration's cases.
    return "";
}

std::string join_failure_text(CommandSpec const& spec)
{
    // The result is still a format string with an open {}; the caller has to fill it with the
    // reason. The kind is decided first, and only AsyncBlockingDirect goes on to the lines after
    // the switch.
    switch (spec.kind) {
    case Sync:
    // These kinds have no blocking job to join. The dispatcher sends them through run_guarded,
    // which answers with the exception's own message and does not call this function.
    case AsyncRuntime: return {};
    // This returns before the custom text is looked at, so a custom text given to an
    // AsyncBlockingRunApp row would have no effect. Such rows share one wording: "disk full"
    // thrown by create_task becomes "background task join failed: disk full".
    case AsyncBlockingRunApp: return std::string(kBackgroundJoinFailed);
    case AsyncBlockingDirect: break;
    }
    // A text given in the row wins over the one built from the name, so
    // split_video_into_15s_segments answers with kSplitVideoJob's wording and list_tasks with the
    // default.
    if (!spec.custom_join_failure_text.empty())
        return std::string(spec.custom_join_failure_text);
    // For list_tasks this gives "list_tasks join: {}", and a thrown "disk full" then reads
    // "list_tasks join: disk full". The name becomes part of a format string, so a command name
    // must not contain braces, which fmt would parse as a placeholder.
    return std::string(spec.name) + std::string(kCommandJoinFailedSuffix);
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view detail)
{
    // The order of the arguments must follow the placeholders in kInvalidArgs: key, command,
    // detail. For a create_task call without its argument the detail is "command create_task
    // missing required key payload", and the answer reads "invalid args `payload` for command
    // `create_task`: command create_task missing required key payload". The format is parsed at
    // run time, so a placeholder added to the constant without a matching argument would throw
    // here rather than stop the build. Braces inside detail are copied as they are, because it is
    // an argument and not the format.
    return fmt::format(fmt::runtime(kInvalidArgs), key, command, detail);
}

} // namespace velmora::api
