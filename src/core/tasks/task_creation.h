#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/task.h"
#include "products/product_catalog.h"

// The checks and hand-overs of task creation that need no storage.
namespace velmora::core {

using namespace json_table::records;

inline constexpr std::string_view kTaskInputMustBeObject = "task input must be a JSON object";
inline constexpr std::string_view kRequiredTaskFieldMissing = "required task field is missing: {}";
inline constexpr std::string_view kProductNotFound = "product not found: {}";
inline constexpr std::string_view kProductPackageNotFound = "product package not found: {}";
inline constexpr std::string_view kCreatedTaskNotReloaded = "created task could not be reloaded";
inline constexpr std::string_view kCreatedGroupRootNotReloaded = "created group root could not be reloaded";
inline constexpr std::string_view kEmptyTaskGroup = "task group inputs must not be empty";

inline constexpr std::string_view kCloudPointsLedgerCycleKey = "__cloudPointsLedgerCycle";
inline constexpr std::string_view kCloudPointsDebitedKey = "__cloudPointsDebited";
inline constexpr std::string_view kCloudTaskIdKey = "cloudTaskId";

// The product whose required `scene_preset` may be left out.
inline constexpr std::string_view kSceneImageProductType = "cloud.product_scene_image";

// Requires an object holding every required form field of the product.
[[nodiscard]] AppResult<void> validate_task_input(products::ProductDefinition const& product, nlohmann::json const& input);

// Removes both token keys from an object input and returns the token found
// (`preferred` first, then `__cloudAccessToken`, then `access_token`),
// trimmed; a blank token counts as none.
std::optional<std::string> take_access_token(nlohmann::json& input, std::optional<std::string> const& preferred = std::nullopt);

struct CreateTaskGroupResult {
    Task root;
    std::vector<Task> children;

    static constexpr auto kJson = json_record("CreateTaskGroupResult", RecordLayout::Object,
        json_field("root", &CreateTaskGroupResult::root), json_field("children", &CreateTaskGroupResult::children));
};

} // namespace velmora::core
