#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "infra/db/library_tag_repository.h"

namespace velmora::core::library {

// Replaces the tags of one product or asset. The subject id is trimmed and
// must name an existing subject of the repository's family.
[[nodiscard]] AppResult<void> set_subject_tags(
    infra::db::LibraryTagRepository const& repository, std::string_view subject_id, std::vector<std::string> const& tag_ids);

} // namespace velmora::core::library
