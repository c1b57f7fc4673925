#pragma once

#include <string_view>

#include "core/base/task.h"

namespace velmora::infra::db {

class Row;

// A row value that does not convert; the detail is the converter's message.
inline constexpr std::string_view kRowConversionError = "Conversion error from type {} at index: {}, {}";

// The columns of every whole-record query, in `map_task_row` order.
inline constexpr std::string_view kTaskColumns = "id, product_type, product_version, product_name, file_path, points_spent, "
                                                 "executor_type, status, input_json, output_json, progress, error, "
                                                 "created_at, updated_at, cloud_result, parent_id, task_role";

// A row selected with `kTaskColumns`. Any bad value fails the row; nothing
// is defaulted.
core::AppResult<core::Task> map_task_row(Row const& row);

} // namespace velmora::infra::db
