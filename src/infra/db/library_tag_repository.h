#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.h"
#include "core/base/json_table.h"
#include "infra/db/database.h"

namespace velmora::infra::db {

using namespace core::json_table::records;

inline constexpr std::string_view kTagNameEmpty = "标签名称不能为空。";
inline constexpr std::string_view kTagNameTaken = "标签名称已存在。";
inline constexpr std::string_view kTagNotFound = "未找到该标签。";

// The tables, JSON key and texts in which the product and asset tag families
// differ; their rules are the same.
struct TagFamily {
    std::string_view tag_table;
    std::string_view assignment_table;
    std::string_view subject_column;
    std::string_view subject_table;
    std::string_view subject_json_key;
    std::string_view invalid_subject_id;
    std::string_view subject_not_found;
    std::string_view unknown_tag_in_list;
};

inline constexpr TagFamily kProductTags {"product_tags", "product_tag_assignments", "product_id", "product_library", "productId",
    "商品 ID 无效。", "未找到该商品。", "包含无效的商品标签。"};
inline constexpr TagFamily kAssetTags {"asset_library_tags", "asset_library_tag_assignments", "asset_id", "asset_library", "assetId",
    "素材 ID 无效。", "未找到该素材。", "包含无效的素材标签。"};

struct LibraryTag {
    std::string id;
    std::string name;
    std::int64_t sort_order = 0;
    std::int64_t created_at = 0;

    static constexpr auto kJson
        = json_record("LibraryTag", RecordLayout::Object, json_field("id", &LibraryTag::id), json_field("name", &LibraryTag::name),
            json_field("sortOrder", &LibraryTag::sort_order), json_field("createdAt", &LibraryTag::created_at));
};

struct TagAssignment {
    std::string subject_id;
    std::string tag_id;
};

// The tags of one family and their assignments. Each change holds the
// database's writer from its first statement to its last; each read sees one
// committed state.
class LibraryTagRepository {
public:
    LibraryTagRepository(Database database, TagFamily const& family)
        : m_database(std::move(database))
        , m_family(&family)
    {
    }

    TagFamily const& family() const { return *m_family; }

    // By sort order, then creation time.
    [[nodiscard]] core::AppResult<std::vector<LibraryTag>> list_all() const;
    // Trims the name; refuses a blank or taken one.
    [[nodiscard]] core::AppResult<LibraryTag> create(std::string_view name) const;
    // Removes the tag and every assignment of it.
    [[nodiscard]] core::AppResult<void> remove(std::string_view id) const;
    // Oldest first.
    [[nodiscard]] core::AppResult<std::vector<TagAssignment>> list_assignments() const;
    // Whether a row of the subject table has this id.
    [[nodiscard]] core::AppResult<bool> subject_exists(std::string_view subject_id) const;
    // Replaces the subject's tags by the trimmed, non-blank, distinct ids in
    // byte order; an id of no tag fails and changes nothing.
    [[nodiscard]] core::AppResult<void> set_subject_tags(std::string_view subject_id, std::vector<std::string> const& tag_ids) const;
    [[nodiscard]] core::AppResult<void> delete_assignments_for_subject(std::string_view subject_id) const;

    nlohmann::ordered_json assignment_json(TagAssignment const& assignment) const;

private:
    Database m_database;
    TagFamily const* m_family;
};

} // namespace velmora::infra::db
