#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.h"

namespace velmora::core {

// An error whose text is one of a subsystem's fixed formats, filled in.
// A ready text goes through app_error instead: a brace in it is no placeholder.
template <class... Args>
std::unexpected<AppError> format_error(std::string_view format, Args&&... args)
{
    return app_error(fmt::format(fmt::runtime(format), std::forward<Args>(args)...));
}

} // namespace velmora::core
