#pragma once

#include <string_view>

namespace velmora::infra::pip_mirror {

// The built-in package mirror used when no package index is configured.
inline constexpr std::string_view kBuiltinIndexUrl = "https://pypi.tuna.tsinghua.edu.cn/simple";
inline constexpr std::string_view kBuiltinHost = "pypi.tuna.tsinghua.edu.cn";

// Whether the built-in mirror applies: yes unless VITE_APP_I18N_ENABLED (or,
// when that is unset, APP_I18N_ENABLED) is "1", "true", "yes" or "on".
bool uses_domestic_pip_mirror();

} // namespace velmora::infra::pip_mirror
