#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/json/strict_json.h"

// Field readers beyond the scalar ones of the strict reader.
namespace velmora::infra::json {

// A text naming a file or folder. One holding a NUL byte is refused: the
// system would cut the path there and act on another file.
core::AppResult<std::string> read_path(Value const& value);
core::AppResult<std::optional<std::string>> read_optional_path(Value const& value);
core::AppResult<std::vector<std::string>> read_path_list(Value const& value);

// An array of integers 0 to 255, as the bytes they stand for.
core::AppResult<std::string> read_byte_list(Value const& value);

} // namespace velmora::infra::json
