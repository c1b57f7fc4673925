#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/base/error.h"

namespace velmora::infra::db {

using core::AppResult;

using SharedText = std::shared_ptr<std::string const>;
using TextMaker = std::function<AppResult<std::string>()>;

// What the file's WAL index says of its latest commit: the index header, as
// every connection of every process reads it before a transaction. Each
// commit rewrites it with a longer log or, when the log starts over, a new
// salt, so it never comes back to an earlier value.
struct CommitStamp {
    std::array<std::uint32_t, 12> words {};
    bool operator==(CommitStamp const&) const = default;
};

// The header's value now, read without a lock as SQLite reads it: both of its
// copies, equal and initialised; nothing while a commit is writing them.
std::optional<CommitStamp> read_commit_stamp(void const volatile* wal_index);

// Texts made from the store's rows, kept while no commit has come to the file
// since they were made: by this process's writer or by any other process. All
// kept texts belong to one stamp; the first text made under a newer one drops
// them.
class RememberedTexts {
public:
    // The kept texts together hold at most this many bytes; a text longer
    // than an eighth of it is never kept.
    static constexpr std::size_t kMaxKeptBytes = 2 * 1024 * 1024;
    static constexpr std::size_t kMaxTextBytes = kMaxKeptBytes / 8;

    // `wal_index` is the start of the file's WAL index, mapped for as long
    // as this lives.
    explicit RememberedTexts(void const volatile* wal_index);

    // The text kept for `key`, or the one `make` gives now (kept when it
    // can be). A failure of `make` is answered and not kept.
    [[nodiscard]] AppResult<SharedText> text(std::string_view key, TextMaker const& make);

private:
    void keep(CommitStamp const& made_under, std::string_view key, SharedText const& text);

    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view> {}(key); }
    };

    void const volatile* m_wal_index;
    std::shared_mutex m_lock;
    CommitStamp m_stamp;
    std::unordered_map<std::string, SharedText, KeyHash, std::equal_to<>> m_texts;
    std::size_t m_kept_bytes = 0;
};

} // namespace velmora::infra::db
