#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "infra/config/app_config.h"
#include "products/product_manager.h"

namespace velmora::core::executor {

// The installed workflow of the task's product package, its placeholders
// filled from the task input, the package's replacements and the fixed keys
// (`image` is `uploaded_image_name`).
[[nodiscard]] AppResult<nlohmann::json> build_prompt(products::ProductManager const& catalog, infra::config::AppConfig const& config,
    Task const& task, std::string_view uploaded_image_name);

// A copy of `value` in which every string has "${taskId}" and then
// "${productType}" replaced by the task's values.
nlohmann::json expand_replacement_value(nlohmann::json const& value, Task const& task);

} // namespace velmora::core::executor
