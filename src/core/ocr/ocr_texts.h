/*
 * Message constants shared by the local and the cloud reading; those with `{}` are templates that
 * take one argument, the others are returned as they stand.
 */
#pragma once

#include <string_view>

// The fixed texts of the text-reading room, local and cloud.
namespace velmora::core::ocr {

inline constexpr std::string_view kCloudOcrNeedsSignIn = "请先登录后再使用云端文字识别。";
inline constexpr std::string_view kOcrSourceMissing = "源图片不存在或不可读取。";
inline constexpr std::string_view kOcrImagePathEmpty = "图片路径不能为空。";
inline constexpr std::string_view kOcrPythonMissing = "未找到运行时 Python：{}。请确认本地运行时已安装。";
inline constexpr std::string_view kOcrModelsMissing = "未找到 PP-OCRv4 模型目录（{}）。请先在首页完成「图片翻译」相关本地环境准备。";
inline constexpr std::string_view kOcrScriptNotWritten = "写入 OCR 脚本失败：{}";
inline constexpr std::string_view kOcrCannotStart = "执行 OCR 失败：{}";
// Filled with either the time-limit message or the raw text a failed script left behind.
inline constexpr std::string_view kOcrFailed = "文字识别失败：{}";
inline constexpr std::string_view kOcrEndedWithoutOutput = "文字识别失败（进程异常退出）。";
inline constexpr std::string_view kOcrOutputUnreadable = "解析 OCR 输出失败：{}";

} // namespace velmora::core::ocr
