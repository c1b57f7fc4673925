#include "api/command_table.h"

#include <algorithm>
#include <array>

namespace velmora::api {

namespace {

constexpr std::array<CommandSpec, 106> kCommands {{
    {"get_app_locale", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 1, true, kBackgroundJoinFailed},
    {"set_app_locale", ArgumentStyle::Locale, CommandKind::AsyncBlockingRunApp, 1, true, kBackgroundJoinFailed},
    {"get_workspace_directory", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 1, true, kBackgroundJoinFailed},
    {"set_workspace_directory", ArgumentStyle::Path, CommandKind::AsyncBlockingRunApp, 1, true, kBackgroundJoinFailed},
    {"check_app_release", ArgumentStyle::None, CommandKind::Sync, 1, true, ""},
    {"open_directory", ArgumentStyle::Payload, CommandKind::Sync, 1, false, ""},
    {"reveal_path_in_file_manager", ArgumentStyle::Payload, CommandKind::Sync, 1, false, ""},
    {"open_external_url", ArgumentStyle::Payload, CommandKind::Sync, 1, false, ""},
    {"save_binary_file", ArgumentStyle::Payload, CommandKind::Sync, 1, false, ""},
    {"remove_file_if_exists", ArgumentStyle::Payload, CommandKind::Sync, 1, false, ""},
    {"resolve_incremental_file_path", ArgumentStyle::Payload, CommandKind::Sync, 1, false, ""},
    {"allocate_product_library_directory", ArgumentStyle::Payload, CommandKind::Sync, 1, true, ""},
    {"download_inspiration_media", ArgumentStyle::Payload, CommandKind::Sync, 1, true, ""},
    {"allocate_inspiration_cache_file", ArgumentStyle::Payload, CommandKind::Sync, 1, true, ""},
    {"create_task", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 5, true, kBackgroundJoinFailed},
    {"create_task_group", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 5, true, kBackgroundJoinFailed},
    {"retry_task", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 5, true, kBackgroundJoinFailed},
    {"cancel_task", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 5, true, kBackgroundJoinFailed},
    {"get_task", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 5, true, kBackgroundJoinFailed},
    {"list_tasks", ArgumentStyle::None, CommandKind::AsyncBlockingDirect, 5, true, "list_tasks join: {}"},
    {"list_tasks_page", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 5, true, "list_tasks_page join: {}"},
    {"list_tasks_recent", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 5, true, "list_tasks_recent join: {}"},
    {"list_task_children", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 5, true, kBackgroundJoinFailed},
    {"task_summary_counts", ArgumentStyle::None, CommandKind::AsyncBlockingDirect, 5, true, "task_summary_counts join: {}"},
    {"sync_cloud_tasks", ArgumentStyle::None, CommandKind::AsyncBlockingDirect, 5, true, "sync_cloud_tasks join: {}"},
    {"sync_cloud_tasks_for_page", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 5, true, "sync_cloud_tasks_for_page join: {}"},
    {"validate_task_files", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 5, false, "validate_task_files join: {}"},
    {"scan_task_files_in_directory", ArgumentStyle::Payload, CommandKind::Sync, 5, false, ""},
    {"create_workflow_automation_tasks", ArgumentStyle::Payload, CommandKind::Sync, 5, true, ""},
    {"get_workflow_automation_task", ArgumentStyle::Payload, CommandKind::Sync, 5, true, ""},
    {"list_workflow_automation_tasks", ArgumentStyle::None, CommandKind::Sync, 5, true, ""},
    {"update_workflow_automation_task", ArgumentStyle::Payload, CommandKind::Sync, 5, true, ""},
    {"try_claim_workflow_automation_task", ArgumentStyle::None, CommandKind::Sync, 5, true, ""},
    {"count_workflow_automation_queued_running_tasks", ArgumentStyle::None, CommandKind::Sync, 5, true, ""},
    {"get_runtime_status", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 7, true, kBackgroundJoinFailed},
    {"get_runtime_logs", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 7, true, kBackgroundJoinFailed},
    {"get_runtime_events", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 7, true, kBackgroundJoinFailed},
    {"retry_runtime_start", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 7, true, kBackgroundJoinFailed},
    {"get_runtime_setup_state", ArgumentStyle::None, CommandKind::Sync, 7, true, ""},
    {"set_runtime_setup_skipped", ArgumentStyle::Skipped, CommandKind::Sync, 7, true, ""},
    {"start_runtime_bundle_download", ArgumentStyle::None, CommandKind::Sync, 7, true, ""},
    {"get_runtime_bundle_download_progress", ArgumentStyle::None, CommandKind::Sync, 7, true, ""},
    {"start_ffmpeg_windows_bundle_install", ArgumentStyle::None, CommandKind::Sync, 7, true, ""},
    {"get_ffmpeg_windows_setup_progress", ArgumentStyle::None, CommandKind::Sync, 7, true, ""},
    {"list_products", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"sync_products_from_cloud", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"fetch_product_option", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 9, true, ""},
    {"list_runtime_env_configs", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"refresh_runtime_env_configs", ArgumentStyle::None, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"prepare_product", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"cancel_prepare_product", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"get_product_preparation_status", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"get_product_preparation_progress", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"list_product_preparation_history", ArgumentStyle::Payload, CommandKind::AsyncBlockingRunApp, 9, true, kBackgroundJoinFailed},
    {"list_library_products", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"get_library_product", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"create_product_with_base_image", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"rename_library_product", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"update_library_product_selling_points", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"set_library_product_base_image", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"delete_library_product", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"list_product_tags", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"create_product_tag", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"delete_product_tag", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"set_product_tags", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"list_product_tag_assignments", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"get_product_workspace_snapshot", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"save_product_workspace_snapshot", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"list_asset_library_items", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"create_asset_library_item", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 10, true, ""},
    {"delete_asset_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"list_asset_library_tags", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"create_asset_library_tag", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"delete_asset_library_tag", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"set_asset_library_tags", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"list_asset_library_tag_assignments", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"list_model_library_items", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"create_model_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"regenerate_model_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"delete_model_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"list_scene_library_items", ArgumentStyle::None, CommandKind::Sync, 10, true, ""},
    {"create_scene_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"import_scene_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"regenerate_scene_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"delete_scene_library_item", ArgumentStyle::Payload, CommandKind::Sync, 10, true, ""},
    {"crop_image_file", ArgumentStyle::Payload, CommandKind::Sync, 11, false, ""},
    {"prepare_brush_edit_square_assets", ArgumentStyle::Payload, CommandKind::Sync, 11, false, ""},
    {"split_video_into_15s_segments", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 11, false, "视频分段任务执行失败: {}"},
    {"build_video_frame_strip_png", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 11, false, "逐帧拼合任务执行失败: {}"},
    {"extract_asset_library_video_poster", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 11, false, "生成视频封面失败: {}"},
    {"merge_image_files_vertical", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 11, false, "图片拼合任务执行失败: {}"},
    {"analyze_product_image", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"plan_main_image_types", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"plan_detail_image_screens", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"plan_amazon_a_plus_modules", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_product_set_prompts", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_detail_screen_prompt", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_product_scene_prompt", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_ecom_model_display_prompt", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_selling_point_conversion_prompt", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_main_product_video_script", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_spoken_commerce_video_prompt", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_viral_video_replica_storyboard_prompt", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"generate_video_product_replace_storyboard_script", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, true, ""},
    {"run_workspace_ppocr", ArgumentStyle::Payload, CommandKind::AsyncBlockingDirect, 12, false, "OCR 任务执行失败：{}"},
    {"run_workspace_ppocr_cloud", ArgumentStyle::Payload, CommandKind::AsyncRuntime, 12, false, ""},
}};

} // namespace

std::span<CommandSpec const> command_table() { return kCommands; }

CommandSpec const* find_command(std::string_view name)
{
    auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](CommandSpec const& spec) { return spec.name == name; });
    return it == kCommands.end() ? nullptr : &*it;
}

std::string_view argument_key(ArgumentStyle style)
{
    switch (style) {
    case ArgumentStyle::None: return "";
    case ArgumentStyle::Payload: return "payload";
    case ArgumentStyle::Locale: return "locale";
    case ArgumentStyle::Path: return "path";
    case ArgumentStyle::Skipped: return "skipped";
    }
    return "";
}

} // namespace velmora::api
