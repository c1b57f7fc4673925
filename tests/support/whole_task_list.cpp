/*
 * Serialises a service's entire task list into one JSON string, record by record.
 */
#include "support/whole_task_list.h"

#include <nlohmann/json.hpp>

namespace velmora::testing {

std::string whole_task_list_text(core::TaskService const& service)
{
    auto list = nlohmann::ordered_json::array();
    auto const tasks = service.list_tasks().value();
    for (auto const& task : tasks)
        list.push_back(core::json_table::write_json(task));
    // Invalid UTF-8 becomes U+FFFD here; the default handler would throw.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace velmora::testing
