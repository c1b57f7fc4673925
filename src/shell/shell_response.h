#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/error.h"
#include "core/base/text_source.h"

namespace velmora::shell {

// Header name and value pairs in arrival (or sending) order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An open, read-only file descriptor shared by the answers that stream from
// it; closed when the last one is done.
class SharedFile {
public:
    explicit SharedFile(int descriptor);
    int descriptor() const { return *m_descriptor; }

private:
    std::shared_ptr<int const> m_descriptor;
};

// `length` bytes of a file from `offset`, read only when they are sent.
struct FileSlice {
    SharedFile file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

using BodyPart = std::variant<std::string, FileSlice>;

// A body made piece by piece while it is sent, whose length is known only at
// its end. Read front to back, once.
class StreamedBody {
public:
    explicit StreamedBody(std::unique_ptr<core::TextSource> source);

    // Up to `size` bytes from `offset`, which is where the previous read
    // ended: the count (0 at the end), or why the text broke off.
    core::AppResult<std::size_t> read(std::uint64_t offset, char* buffer, std::size_t size);

private:
    std::unique_ptr<core::TextSource> m_source;
    // The piece being sent, and how much of it has gone.
    std::string m_piece;
    std::size_t m_piece_sent = 0;
    std::uint64_t m_sent = 0;
    bool m_complete = false;
};

// What a shell sends back for one request, whatever its transport.
struct ShellResponse {
    int status = 200;
    HeaderList headers {};
    std::string body {};
    // When not empty, the body is these parts in order instead of `body`.
    std::vector<BodyPart> parts {};
    // When set, the body is this instead of `body` and `parts`.
    std::shared_ptr<StreamedBody> streamed {};
};

// The value of the first header named `name`, compared without ASCII case.
std::optional<std::string_view> find_header(HeaderList const& headers, std::string_view name);

// The length of a body that is not streamed.
std::uint64_t body_length(ShellResponse const& response);

// Copies up to `size` bytes of the body from `offset` into `buffer`: the count
// (0 at the end), or why the file could not be read or the text broke off.
// A streamed body is read in order only.
core::AppResult<std::size_t> read_body(ShellResponse const& response, std::uint64_t offset, char* buffer, std::size_t size);

// The whole body in memory; for small answers and tests.
core::AppResult<std::string> body_bytes(ShellResponse const& response);

} // namespace velmora::shell
