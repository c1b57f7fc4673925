#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/error_format.h"
#include "infra/atomic_file.h"
#include "infra/numbered_path.h"

// What the picture commands share: their paths, trimmed of white space, and
// the files they write new.
namespace velmora::core::media {

std::filesystem::path trimmed_path(std::string_view text);
bool is_existing_file(std::filesystem::path const& path);
std::string path_text(std::filesystem::path const& path);

// The folder an output file goes to, created with its parents; none for a
// path that names a root.
[[nodiscard]] AppResult<std::filesystem::path> ensure_output_folder(std::filesystem::path const& output);

// Writes `bytes` as a new file in `folder` under the first name that
// `next_name` (attempt 1, 2, ...) offers while nothing is there; a name taken
// meanwhile asks for the next one. Gives up when no new name comes.
template <class NextName>
AppResult<std::filesystem::path> place_new_file(std::filesystem::path const& folder, std::string_view bytes, NextName next_name)
{
    using infra::atomic_file::PendingFile;
    auto pending = TRY(PendingFile::create_in(folder));
    TRY_VOID(pending.write(bytes));
    std::filesystem::path taken;
    for (int attempt = 1; attempt <= infra::numbered_path::kLastNumberedSuffix; ++attempt) {
        auto target = TRY(next_name(attempt));
        if (target == taken)
            break;
        if (TRY(pending.place_if_free(target)) == PendingFile::Placement::Placed)
            return target;
        taken = std::move(target);
    }
    return format_error(infra::numbered_path::kNoFreeNumberedName, path_text(taken));
}

} // namespace velmora::core::media
