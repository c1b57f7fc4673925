/*
 * Holds the message templates in one place, apart from the code that fills them. Placeholders are
 * filled by position, so changing their number or order means changing the matching calls as well.
 */
#pragma once

#include <string_view>

// Fixed texts of the local executor; "{}" stands for the detail.
namespace velmora::core::executor {

inline constexpr std::string_view kTargetExecutor = "velmora_ai_lib::core::executor";

// The next three follow the lookup order of find_local_package: the product, its package
// reference, then the package. The first two are filled with the product type, the third with the
// reference.
inline constexpr std::string_view kErrorProductNotFound = "product not found: {}";
inline constexpr std::string_view kErrorMissingPackageRef = "local task is missing productPackageRef: {}";
inline constexpr std::string_view kErrorPackageNotFound = "product package not found: {}";
inline constexpr std::string_view kErrorReadWorkflow = "failed to read installed workflow {}: {}";
inline constexpr std::string_view kErrorMissingPromptRoot = "workflow {} is missing a prompt root";

// Raised while the input is checked, before any progress is written.
inline constexpr std::string_view kErrorInputImageMissing = "task input.image is missing";
inline constexpr std::string_view kErrorInputImageNotFound = "input image does not exist: {}";
// The single placeholder takes all missing class names, joined with commas.
inline constexpr std::string_view kErrorMissingNodeClasses
    = "ComfyUI 未加载所需自定义节点: {}。请重新执行该产品的「本地准备」，并查看 runtime 日志 comfyui.stderr.log 中的导入错误。";

inline constexpr std::string_view kErrorOutputDirNeedsInput = "output_dir mode requires input.image parent directory";
inline constexpr std::string_view kErrorCreateOutputDir = "failed to create output directory {}: {}";
inline constexpr std::string_view kErrorCopyOutput = "failed to copy output {} to {}: {}";
inline constexpr std::string_view kErrorDecodeOutput = "failed to decode ComfyUI output {}: {}";
// Every output ComfyUI reported is missing from its folders.
inline constexpr std::string_view kErrorNoOutputFound = "no ComfyUI output file found for task {}";
// The names before the equals signs are plain text; the values still go in by position.
inline constexpr std::string_view kWarnOutputNotFound = "skip copy: output file not found (filename={}, subfolder={}, storage_type={})";
inline constexpr std::string_view kWarnRemoveInput = "failed to remove ComfyUI input artifact {}: {}";
inline constexpr std::string_view kWarnRemoveOutput = "failed to remove ComfyUI output artifact {}: {}";

} // namespace velmora::core::executor
