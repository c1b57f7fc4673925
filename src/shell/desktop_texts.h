/*
 * Holds the fixed texts shared by the desktop window's code: its origin and schemes, refusal and
 * log messages, page event names and menu label keys. Texts with {} are format patterns whose
 * arguments must match in number and order. Names that the page or a C library also uses have to
 * stay equal on both sides.
 */
#pragma once

#include <string_view>

namespace velmora::shell {

inline constexpr std::string_view kTargetDesktopShell = "velmora_ai_lib::shell::desktop_shell";

inline constexpr int kExitNoDisplay = 101;
// Ends with its own newline, so it can be written to a stream as it is.
inline constexpr std::string_view kNoDisplay
    = "cannot open a display: the desktop window needs a graphical session (start with --serve to use a browser instead)\n";

// The application's own origin and the custom schemes of the web view.
inline constexpr std::string_view kAppOrigin = "app://localhost";
// This is kAppOrigin plus the root path; change both together. An origin itself carries no
// trailing slash.
inline constexpr std::string_view kAppStartUrl = "app://localhost/";
// Plain C strings, because the GLib and WebKit calls take NUL-terminated text, which a string_view
// does not promise.
inline constexpr char const* kSchemeApp = "app";
inline constexpr char const* kSchemeAsset = "asset";
inline constexpr char const* kSchemeIpc = "ipc";

inline constexpr std::string_view kHeaderOrigin = "Origin";
inline constexpr std::string_view kHeaderExposeHeaders = "Access-Control-Expose-Headers";

inline constexpr std::string_view kPlainTextType = "text/plain; charset=utf-8";
inline constexpr std::string_view kIpcMethod = "POST";
inline constexpr std::string_view kRefusedOrigin = "the custom schemes answer the application's own pages only";
inline constexpr std::string_view kRefusedMethod = "IPC calls use POST";
inline constexpr std::string_view kRefusedShellCall = "shell command {} is not allowed";
inline constexpr std::string_view kInvalidDialogOptions = "invalid open dialog options: {}";
inline constexpr std::string_view kLogDeliveryFailed = "a custom-scheme request failed: {}";
inline constexpr std::string_view kUnknownFailure = "the request failed abnormally";
// Two placeholders, in this order: the call, then the error.
inline constexpr std::string_view kLogIpcBodyUnreadable = "IPC call `{}`: its body could not be read: {}";

// Events delivered to the page.
inline constexpr std::string_view kEventDragEnter = "velmora:drag-enter";
inline constexpr std::string_view kEventDragLeave = "velmora:drag-leave";
inline constexpr std::string_view kEventDragDrop = "velmora:drag-drop";
inline constexpr std::string_view kEventLog = "velmora:log";

// The platform's own labels of the standard edit items (GTK's translations).
inline constexpr char const* kGtkTranslationDomain = "gtk30";
inline constexpr char const* kGtkStockLabelContext = "Stock label";
// The underscore marks the mnemonic letter and belongs to the translation key. A changed letter
// would miss the catalogue entry and leave the label untranslated.
inline constexpr char const* kLabelCut = "Cu_t";
inline constexpr char const* kLabelCopy = "_Copy";
inline constexpr char const* kLabelPaste = "_Paste";
inline constexpr char const* kLabelSelectAll = "Select _All";

} // namespace velmora::shell
