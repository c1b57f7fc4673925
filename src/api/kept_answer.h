#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "api/command_answer.h"
#include "core/base/error.h"
#include "infra/db/database.h"

namespace velmora::api {

// The compact text of what `read()` gives, kept by `database` under `key`
// until the next commit to its file: for reads that pollers repeat. `read`
// reads through the database's readers.
template <class Read>
core::AppResult<EncodedAnswer> kept_answer(infra::db::Database const& database, std::string_view key, Read&& read)
{
    auto text = TRY(database.remembered_text(key, [&]() -> core::AppResult<std::string> { return answer_text(write_json(TRY(read()))); }));
    return EncodedAnswer {std::move(text)};
}

} // namespace velmora::api
