#include "infra/db/remembered_texts.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace velmora::infra::db {

namespace {

// The WAL index starts with two copies of its 48-byte header; a commit writes
// the second, then the first.
constexpr std::size_t kHeaderWords = 12;
// The header's "isInit" byte.
constexpr std::size_t kInitialisedByte = 12;

CommitStamp read_copy(std::uint32_t const volatile* words)
{
    CommitStamp copy;
    for (std::size_t index = 0; index < kHeaderWords; ++index)
        copy.words[index] = words[index];
    return copy;
}

} // namespace

std::optional<CommitStamp> read_commit_stamp(void const volatile* wal_index)
{
    auto const* words = static_cast<std::uint32_t const volatile*>(wal_index);
    auto const first = read_copy(words);
    std::atomic_thread_fence(std::memory_order_acquire);
    auto const second = read_copy(words + kHeaderWords);
    if (first != second || reinterpret_cast<unsigned char const*>(first.words.data())[kInitialisedByte] == 0)
        return std::nullopt;
    return first;
}

RememberedTexts::RememberedTexts(void const volatile* wal_index)
    : m_wal_index(wal_index)
{
}

AppResult<SharedText> RememberedTexts::text(std::string_view key, TextMaker const& make)
{
    auto const stamp = read_commit_stamp(m_wal_index);
    if (stamp) {
        std::shared_lock lock(m_lock);
        if (m_stamp == *stamp) {
            if (auto const found = m_texts.find(key); found != m_texts.end())
                return found->second;
        }
    }
    // Every read `make` does starts after the stamp was read (the fence
    // keeps the header's loads before them): a commit that comes before one
    // of them moves the stamp on.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    auto made = std::make_shared<std::string const>(TRY(make()));
    if (stamp && made->size() <= kMaxTextBytes)
        keep(*stamp, key, made);
    return made;
}

void RememberedTexts::keep(CommitStamp const& made_under, std::string_view key, SharedText const& text)
{
    std::unique_lock lock(m_lock);
    // Read again under the lock, so that texts of an older stamp never join
    // those of a newer one.
    if (read_commit_stamp(m_wal_index) != made_under)
        return;
    if (m_stamp != made_under || m_kept_bytes + text->size() > kMaxKeptBytes) {
        m_texts.clear();
        m_kept_bytes = 0;
        m_stamp = made_under;
    }
    if (m_texts.try_emplace(std::string(key), text).second)
        m_kept_bytes += text->size();
}

} // namespace velmora::infra::db
