#pragma once

#include <expected>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "infra/json/json_record.h"

namespace velmora::api {

using namespace infra::json::records;

// One answer per call: the result as JSON, or one error text.
using CommandAnswer = std::expected<nlohmann::ordered_json, std::string>;

// A service result as a command answer: the error's message, null for a
// void result, otherwise the value as JSON.
template <class T>
CommandAnswer to_answer(core::AppResult<T> result)
{
    if (!result)
        return std::unexpected(std::move(result).error().message);
    if constexpr (std::is_void_v<T>)
        return nlohmann::ordered_json(nullptr);
    else if constexpr (std::is_same_v<T, nlohmann::ordered_json>)
        return std::move(*result);
    else
        return write_json(*result);
}

} // namespace velmora::api
