/*
 * Fixes the application's identity, its main window's title and size, and its menu texts as
 * compile-time constants.
 */
#pragma once

#include <string_view>

namespace velmora::shell {

inline constexpr std::string_view kProductName = "ZELQUOR";
inline constexpr std::string_view kAppVersion = "1.0.0";
inline constexpr std::string_view kBundleIdentifier = "com.zelquor.app";
inline constexpr std::string_view kAppDescription = "Velmora AI desktop app";
inline constexpr std::string_view kPackageName = "velmora-ai";

inline constexpr std::string_view kMainWindowLabel = "main";
// Separate from kProductName although the text is the same: changing one does not change the
// other.
inline constexpr std::string_view kMainWindowTitle = "ZELQUOR";
inline constexpr int kMainWindowWidth = 1440;
inline constexpr int kMainWindowHeight = 820;

// Menu of the desktop window.
inline constexpr std::string_view kMenuEdit = "编辑";
inline constexpr std::string_view kMenuView = "视图";
// Kept apart from the label below, so the shown text can change without changing the id.
inline constexpr std::string_view kMenuReloadId = "reload";
inline constexpr std::string_view kMenuReloadLabel = "重新加载";

} // namespace velmora::shell
