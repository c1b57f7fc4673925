/*
 * Stores the tags of one family and the links between those tags and their subjects. The TagFamily
 * given at construction supplies the table and column names formatted into each statement, so the
 * same code serves products and assets, while ids and names are bound as parameters. Changes
 * validate and write inside a single with_connection callback, and reads use read_statement.
 * set_subject_tags does not check the subject itself; a caller that needs this asks subject_exists
 * first.
 */
#include "infra/db/library_tag_repository.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/base/text.h"
#include "core/base/uuid.h"

namespace velmora::infra::db {

using core::AppResult;

namespace {

// Turns the caller's list into the exact set to store. For example {" b", "a", "b", " "} becomes
// {"a", "b"}: the blank entry is dropped and the two spellings of b merge after trimming.
std::vector<std::string> normalized_tag_ids(std::vector<std::string> const& tag_ids)
{
    std::vector<std::string> ids;
    for (auto const& id : tag_ids) {
        auto trimmed = core::trim_unicode(id);
        if (!trimmed.empty())
            ids.emplace_back(trimmed);
    }
    // std::ranges::unique only merges neighbours, so the sort has to come first.
    std::ranges::sort(ids);
    auto const [first, last] = std::ranges::unique(ids);
    ids.erase(first, last);
    return ids;
}

} // namespace

nlohmann::ordered_json LibraryTagRepository::assignment_json(TagAssignment const& assignment) const
{
    // The subject's key differs by family, for example productId or assetId, while tagId is fixed.
    return {{std::string(m_family->subject_json_key), assignment.subject_id}, {"tagId", assignment.tag_id}};
}

AppResult<std::vector<LibraryTag>> LibraryTagRepository::list_all() const
{
    return m_database.read_statement([&](Connection& connection) {
        return connection.query_rows(
            fmt::format("SELECT id, name, sort_order, created_at FROM {} ORDER BY sort_order ASC, created_at ASC", m_family->tag_table), {},
            [](Row const& row) -> AppResult<LibraryTag> {
                return LibraryTag {TRY(row.text(0)), TRY(row.text(1)), TRY(row.int64(2)), TRY(row.int64(3))};
            });
    });
}

AppResult<LibraryTag> LibraryTagRepository::create(std::string_view name) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<LibraryTag> {
        auto const trimmed = std::string(core::trim_unicode(name));
        if (trimmed.empty())
            return core::app_error(std::string(kTagNameEmpty));
        // The trimmed name is compared, so " Red " is refused when "Red" is stored. Check and
        // insert share one callback, so both use the same connection.
        auto const taken = TRY(connection.query_row(fmt::format("SELECT COUNT(*) FROM {} WHERE name = ?1", m_family->tag_table), {trimmed},
            [](Row const& row) { return row.int64(0); }));
        if (taken > 0)
            return core::app_error(std::string(kTagNameTaken));
        // A failed read of the largest order starts again at 0.
        auto const last_order = connection.query_row(fmt::format("SELECT COALESCE(MAX(sort_order), -1) FROM {}", m_family->tag_table), {},
            [](Row const& row) { return row.int64(0); });
        // COALESCE turns the NULL of an empty table into -1, so the first tag gets order 0; with a
        // largest order of 4 the next gets 5. Removing the last tag frees its number for reuse,
        // while a gap in the middle stays.
        LibraryTag tag {core::random_uuid_v4(), trimmed, last_order ? *last_order + 1 : 0, current_time_ms()};
        TRY(connection.execute(
            fmt::format("INSERT INTO {} (id, name, sort_order, created_at) VALUES (?1, ?2, ?3, ?4)", m_family->tag_table),
            {tag.id, tag.name, tag.sort_order, tag.created_at}));
        return tag;
    });
}

AppResult<void> LibraryTagRepository::remove(std::string_view id) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // Links go before the tag, so no link is left pointing at a tag that has already been
        // removed.
        TRY(connection.execute(fmt::format("DELETE FROM {} WHERE tag_id = ?1", m_family->assignment_table), {id}));
        // The number of deleted rows tells whether the tag existed; 0 becomes the not-found error.
        if (TRY(connection.execute(fmt::format("DELETE FROM {} WHERE id = ?1", m_family->tag_table), {id})) == 0)
            return core::app_error(std::string(kTagNotFound));
        return {};
    });
}

AppResult<std::vector<TagAssignment>> LibraryTagRepository::list_assignments() const
{
    return m_database.read_statement([&](Connection& connection) {
        return connection.query_rows(
            fmt::format("SELECT {}, tag_id FROM {} ORDER BY created_at ASC", m_family->subject_column, m_family->assignment_table), {},
            [](Row const& row) -> AppResult<TagAssignment> {
                return TagAssignment {TRY(row.text(0)), TRY(row.text(1))};
            });
    });
}

AppResult<bool> LibraryTagRepository::subject_exists(std::string_view subject_id) const
{
    return m_database.read_statement([&](Connection& connection) -> AppResult<bool> {
        auto const count = TRY(connection.query_row(fmt::format("SELECT COUNT(*) FROM {} WHERE id = ?1", m_family->subject_table),
            {subject_id}, [](Row const& row) { return row.int64(0); }));
        return count > 0;
    });
}

AppResult<void> LibraryTagRepository::set_subject_tags(std::string_view subject_id, std::vector<std::string> const& tag_ids) const
{
    // One timestamp serves all links of this call, so they tie in the created_at order of
    // list_assignments.
    auto const now = current_time_ms();
    auto const ids = normalized_tag_ids(tag_ids);
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        // An empty set skips the check and the inserts, so the call just clears the subject's
        // tags.
        if (!ids.empty()) {
            std::string placeholders;
            for (std::size_t i = 0; i < ids.size(); ++i)
                placeholders += i == 0 ? "?" : ", ?";
            auto statement
                = TRY(connection.prepare(fmt::format("SELECT COUNT(*) FROM {} WHERE id IN ({})", m_family->tag_table, placeholders)));
            // SQLite numbers parameters from 1, so ids[0] binds to parameter 1.
            for (std::size_t i = 0; i < ids.size(); ++i)
                TRY_VOID(statement.bind(static_cast<int>(i + 1), ids[i]));
            TRY(statement.step());
            // Each existing tag is counted once, so the count equals the list size only if all ids
            // exist: with {"a", "b"} and only "a" stored, it is 1 against 2. This relies on ids
            // being distinct, and it runs before the DELETE so that a bad id leaves the old links
            // in place.
            if (TRY(statement.row().int64(0)) != static_cast<std::int64_t>(ids.size()))
                return core::app_error(std::string(m_family->unknown_tag_in_list));
        }
        TRY(connection.execute(
            fmt::format("DELETE FROM {} WHERE {} = ?1", m_family->assignment_table, m_family->subject_column), {subject_id}));
        auto const insert = fmt::format(
            "INSERT INTO {} ({}, tag_id, created_at) VALUES (?1, ?2, ?3)", m_family->assignment_table, m_family->subject_column);
        for (auto const& id : ids)
            TRY(connection.execute(insert, {subject_id, id, now}));
        return {};
    });
}

AppResult<void> LibraryTagRepository::delete_assignments_for_subject(std::string_view subject_id) const
{
    return m_database.with_connection([&](Connection& connection) -> AppResult<void> {
        TRY(connection.execute(
            fmt::format("DELETE FROM {} WHERE {} = ?1", m_family->assignment_table, m_family->subject_column), {subject_id}));
        return {};
    });
}

} // namespace velmora::infra::db
