#include "shell/shell_response.h"

#include "core/text.h"

namespace velmora::shell {

std::optional<std::string_view> find_header(HeaderList const& headers, std::string_view name)
{
    for (auto const& [header_name, value] : headers) {
        if (core::equals_ignoring_ascii_case(header_name, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

} // namespace velmora::shell
