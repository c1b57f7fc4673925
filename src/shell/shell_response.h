#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::shell {

// Header name and value pairs in arrival (or sending) order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// What a shell sends back for one request, whatever its transport.
struct ShellResponse {
    int status = 200;
    HeaderList headers;
    std::string body;
};

// The value of the first header named `name`, compared without ASCII case.
std::optional<std::string_view> find_header(HeaderList const& headers, std::string_view name);

} // namespace velmora::shell
