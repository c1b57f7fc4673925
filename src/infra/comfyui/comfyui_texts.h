/*
 * Supplies the wording of the client's failures as compile-time string views, plus a few short
 * words for describing execution errors. Placeholders are filled by position, so an edit must keep
 * their number and order in step with the arguments: most of the error texts take one,
 * kErrorSubmitPromptStatus and kErrorExecution take three, and some take none.
 */
#pragma once

#include <string_view>

// Fixed texts of the ComfyUI client; "{}" stands for the detail.
namespace velmora::infra::comfyui {

inline constexpr std::string_view kErrorConnect = "failed to connect ComfyUI: {}";
inline constexpr std::string_view kErrorQueryObjectInfo = "failed to query ComfyUI object_info: {}";
inline constexpr std::string_view kErrorDecodeObjectInfo = "failed to decode ComfyUI object_info: {}";
inline constexpr std::string_view kErrorInvalidImageFileName = "invalid input image file name";
inline constexpr std::string_view kErrorUploadImage = "failed to upload image to ComfyUI: {}";
inline constexpr std::string_view kErrorDecodeUpload = "failed to decode ComfyUI upload response: {}";
inline constexpr std::string_view kErrorSubmitPrompt = "failed to submit prompt to ComfyUI: {}";
// Three values go in by position: the status, the response body, then the payload. Swapped text
// arguments would still format and merely mislabel the output.
inline constexpr std::string_view kErrorSubmitPromptStatus = "failed to submit prompt to ComfyUI: status={} body={} payload={}";
inline constexpr std::string_view kUnreadableErrorBody = "unable to read ComfyUI error body";
inline constexpr std::string_view kErrorDecodePrompt = "failed to decode ComfyUI prompt response: {}";
inline constexpr std::string_view kErrorPollTimeout = "timed out waiting for ComfyUI prompt result: {}";
inline constexpr std::string_view kErrorPollStopped = "stopped waiting for ComfyUI prompt result: {}";
inline constexpr std::string_view kErrorQueryHistory = "failed to query ComfyUI history: {}";
inline constexpr std::string_view kErrorDecodeHistory = "failed to decode ComfyUI history: {}";
// The first two placeholders sit in the node's brackets and the third follows the colon;
// kErrorExecutionNoDetail has none.
inline constexpr std::string_view kErrorExecution = "ComfyUI 执行失败（节点 {} {}）: {}";
inline constexpr std::string_view kErrorExecutionNoDetail = "ComfyUI 报告执行失败（无详细错误信息）";
inline constexpr std::string_view kErrorQueryImportFailInfo = "failed to query ComfyUI manager import_fail_info_bulk: {}";
inline constexpr std::string_view kErrorDecodeImportFailInfo = "failed to decode ComfyUI manager import_fail_info_bulk: {}";
inline constexpr std::string_view kExpectedJsonObject = "expected a JSON object";

inline constexpr std::string_view kUnknownNodeField = "?";
inline constexpr std::string_view kUnknownExecutionError = "unknown error";
// This and kStatusStrError are words ComfyUI itself writes into a history entry's status, not
// prose, so their spelling must stay exact.
inline constexpr std::string_view kExecutionErrorMessage = "execution_error";
inline constexpr std::string_view kStatusStrError = "error";

} // namespace velmora::infra::comfyui
