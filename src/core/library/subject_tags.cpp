/*
 * Checks a subject before its tags are replaced.
 */
#include "core/library/subject_tags.h"

#include "core/base/text.h"

namespace velmora::core::library {

AppResult<void> set_subject_tags(
    infra::db::LibraryTagRepository const& repository, std::string_view subject_id, std::vector<std::string> const& tag_ids)
{
    // The same trimmed id is looked up and stored under, and the error texts come from the
    // repository's family, so one routine serves products and assets alike.
    auto const trimmed = trim_unicode(subject_id);
    auto const& family = repository.family();
    if (trimmed.empty())
        return app_error(std::string(family.invalid_subject_id));
    if (!TRY(repository.subject_exists(trimmed)))
        return app_error(std::string(family.subject_not_found));
    return repository.set_subject_tags(trimmed, tag_ids);
}

} // namespace velmora::core::library
