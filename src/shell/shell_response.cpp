/*
 * Gives transports one way to pull a response body, whether it is a string, a list of text and
 * file parts, or text made while it is sent. A reader calls read_body with a growing offset,
 * adding the count it got each time, since a read may return less than was asked. The streamed
 * form takes precedence over the parts, and the parts over the plain string. Streamed text also
 * keeps its own position, so it has room for one reader only.
 */
#include "shell/shell_response.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include <unistd.h>

#include "core/base/text.h"
#include "shell/shell_texts.h"

namespace velmora::shell {

namespace {

std::uint64_t part_length(BodyPart const& part)
{
    if (auto const* text = std::get_if<std::string>(&part))
        return text->size();
    return std::get<FileSlice>(part).length;
}

// pread takes an explicit position and leaves the descriptor's own untouched, so answers sharing
// one file do not disturb each other. `offset` counts from the start of the slice.
core::AppResult<std::size_t> read_slice(FileSlice const& slice, std::uint64_t offset, char* buffer, std::size_t size)
{
    while (true) {
        ssize_t const count = ::pread(slice.file.descriptor(), buffer, size, static_cast<off_t>(slice.offset + offset));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return core::app_error(std::strerror(errno));
        // The caller asks only for bytes the slice promised, so an end of file here means the file
        // is now shorter than that.
        if (count == 0)
            return core::app_error(std::string(kRefusedShrank));
        return static_cast<std::size_t>(count);
    }
}

} // namespace

// The deleter runs when the last copy goes. A negative descriptor is accepted and never passed to
// close.
SharedFile::SharedFile(int descriptor)
    : m_descriptor(new int(descriptor), [](int const* owned) {
        if (*owned >= 0)
            ::close(*owned);
        delete owned;
    })
{
}

StreamedBody::StreamedBody(std::unique_ptr<core::TextSource> source)
    : m_source(std::move(source))
{
}

core::AppResult<std::size_t> StreamedBody::read(std::uint64_t offset, char* buffer, std::size_t size)
{
    // Sent text is not kept, so a repeat or a skip cannot be served: after 100 bytes only offset
    // 100 is accepted.
    if (offset != m_sent)
        return core::app_error(std::string(kStreamReadOutOfOrder));
    // Loops past empty pieces, because a count of 0 would tell the reader that the body has ended.
    // The last call to the source may still add text, which is sent below before the end is
    // reported.
    while (m_piece_sent == m_piece.size() && !m_complete) {
        m_piece.clear();
        m_piece_sent = 0;
        // Read by the transports' own threads, which no exception may reach.
        try {
            m_complete = !TRY(m_source->next(m_piece));
        } catch (std::exception const& error) {
            return core::app_error(error.what());
        }
    }
    std::size_t const count = std::min(size, m_piece.size() - m_piece_sent);
    std::memcpy(buffer, m_piece.data() + m_piece_sent, count);
    m_piece_sent += count;
    m_sent += count;
    return count;
}

std::optional<std::string_view> find_header(HeaderList const& headers, std::string_view name)
{
    for (auto const& [header_name, value] : headers) {
        if (core::equals_ignoring_ascii_case(header_name, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

std::uint64_t body_length(ShellResponse const& response)
{
    if (response.parts.empty())
        return response.body.size();
    std::uint64_t total = 0;
    for (auto const& part : response.parts)
        total += part_length(part);
    return total;
}

core::AppResult<std::size_t> read_body(ShellResponse const& response, std::uint64_t offset, char* buffer, std::size_t size)
{
    if (response.streamed)
        return response.streamed->read(offset, buffer, size);
    if (response.parts.empty()) {
        if (offset >= response.body.size())
            return std::size_t {0};
        std::size_t const count = std::min<std::uint64_t>(size, response.body.size() - offset);
        std::memcpy(buffer, response.body.data() + offset, count);
        return count;
    }
    for (auto const& part : response.parts) {
        std::uint64_t const length = part_length(part);
        // Walks to the part that holds the offset. With a 3-byte text before a 10-byte slice,
        // offset 5 becomes offset 2 in the slice, with 8 bytes left. Empty parts are passed over
        // here too.
        if (offset >= length) {
            offset -= length;
            continue;
        }
        // A read stops at the end of its part; the next call starts in the following one.
        std::size_t const wanted = std::min<std::uint64_t>(size, length - offset);
        if (auto const* text = std::get_if<std::string>(&part)) {
            std::memcpy(buffer, text->data() + offset, wanted);
            return wanted;
        }
        return read_slice(std::get<FileSlice>(part), offset, buffer, wanted);
    }
    return std::size_t {0};
}

core::AppResult<std::string> body_bytes(ShellResponse const& response)
{
    if (response.streamed) {
        std::string bytes;
        char buffer[16 * 1024];
        // The bytes gathered so far are the next offset, which a streamed body accepts only if
        // nobody has read from it before.
        while (auto const count = TRY(read_body(response, bytes.size(), buffer, sizeof buffer)))
            bytes.append(buffer, count);
        return bytes;
    }
    std::string bytes(body_length(response), '\0');
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        auto const count = read_body(response, done, bytes.data() + done, bytes.size() - done);
        if (!count)
            return std::unexpected(count.error());
        if (*count == 0)
            break;
        done += *count;
    }
    return bytes;
}

} // namespace velmora::shell
