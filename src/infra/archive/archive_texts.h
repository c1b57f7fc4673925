/*
 * Holds the message patterns, file names and name parts for unpacking archives, as compile-time
 * string views. The "{}" slots are filled by position when an error is built, for example through
 * core::format_error in extraction_limits.cpp and seven_zip.cpp. A pattern's slots and the
 * arguments at its call sites therefore have to change together.
 */
#pragma once

#include <string_view>

namespace velmora::infra::archive {

inline constexpr std::string_view kUnsupportedFormat = "不支持的压缩格式: {}";
inline constexpr std::string_view kZipOpenFailed = "failed to open zip {}: {}";
inline constexpr std::string_view kZipReadFailed = "failed to read zip {}: {}";
inline constexpr std::string_view kZipOpenBytesFailed = "failed to open zip archive: {}";
inline constexpr std::string_view kCreateExtractDirFailed = "failed to create extract dir {}: {}";
inline constexpr std::string_view kZipEntryReadFailed = "failed to read zip entry #{}: {}";
inline constexpr std::string_view kCreateDirFailed = "failed to create dir {}: {}";
inline constexpr std::string_view kCreateParentDirFailed = "failed to create parent dir {}: {}";
inline constexpr std::string_view kCreateFileFailed = "failed to create file {}: {}";
inline constexpr std::string_view kExtractFailed = "failed to extract {}: {}";
inline constexpr std::string_view kTempDirFailed = "failed to create temp dir: {}";
inline constexpr std::string_view kTempArchiveWriteFailed = "failed to write temp 7z archive: {}";
inline constexpr std::string_view kTempFolderPrefix = "velmora-7z-";
inline constexpr std::string_view kTempArchiveName = "archive.7z";

inline constexpr std::string_view k7zMissing = "7z 压缩包不存在: {}";
inline constexpr std::string_view k7zUnreadable = "无法读取压缩包 {}: {}";
// The size in bytes fills the first slot and the path the second, the reverse of the patterns
// around it that begin with the path.
inline constexpr std::string_view k7zTooSmall = "压缩包过小或下载不完整（{} 字节）: {}";
inline constexpr std::string_view k7zOpenFailed = "无法打开压缩包 {}: {}";
inline constexpr std::string_view k7zNotSevenZip = "文件不是有效的 7z 压缩包（可能下载到了错误页面）: {}";
inline constexpr std::string_view k7zToolMissing = "未找到内置 {}。请运行 ./scripts/download-7z-binaries.sh 后重新打包应用。";
inline constexpr std::string_view k7zNoFolder = "无法定位压缩包所在目录: {}";
inline constexpr std::string_view k7zNoFileName = "无法识别压缩包文件名: {}";
inline constexpr std::string_view k7zCreateTargetFailed = "无法创建解压目录 {}: {}";
inline constexpr std::string_view k7zRunFailed = "无法运行 {}: {}";
// Takes the archive, the target and a detail, in that order; format_7z_error picks the detail.
inline constexpr std::string_view k7zFailed = "7z 解压失败: {} -> {} ({})";
// Becomes the detail of k7zFailed when the tool printed nothing, so exit code 2 ends the message
// with "(exit code 2)".
inline constexpr std::string_view k7zExitCode = "exit code {}";
// An entry whose path or link target leaves the target folder.
inline constexpr std::string_view k7zUnsafeEntry = "压缩包含有越出解压目录的条目: {}";
// Serves both as the file name looked up beside the running program and as the name shown in
// k7zToolMissing.
inline constexpr std::string_view kSevenZipToolName = "7zz";

// Limits on how far an archive expands.
inline constexpr std::string_view kExpandsOverLimit = "archive expands to {} bytes, over the limit of {} bytes";
// Slots are the expanded size, the packed size and the allowed ratio, in that order.
inline constexpr std::string_view kExpansionRatioOverLimit = "archive expands to {} bytes from {} bytes, over {} times its size";
inline constexpr std::string_view kWrittenOverLimit = "extraction stopped: the archive wrote more than the limit of {} bytes";
inline constexpr std::string_view kWrittenOverDeclared = "extraction stopped: the archive wrote more than the {} bytes it declares";
inline constexpr std::string_view kEntryOverDeclared = "extraction stopped: entry {} expands past the {} bytes it declares";

} // namespace velmora::infra::archive
