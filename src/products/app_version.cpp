/*
 * Compares versions number by number, after read_core has cut each text down to three integers.
 */
#include "products/app_version.h"

#include <array>
#include <charconv>

#include "core/base/text.h"

namespace velmora::products::app_version {

namespace {

using VersionCore = std::array<std::int32_t, 3>;

std::int32_t read_number(std::string_view piece)
{
    std::int32_t number = 0;
    auto const [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), number);
    // from_chars accepts a leading '-', which the cut at '-' already removed.
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size())
        return 0;
    return number;
}

// Blanks and any suffix go first: "1.4-beta" becomes "1.4" and gives {1, 4, 0}. A fourth number is
// not read.
VersionCore read_core(std::string_view text)
{
    text = core::trim_unicode(text);
    text = text.substr(0, text.find_first_of("-+"));
    VersionCore parts {0, 0, 0};
    for (std::size_t index = 0; index < parts.size(); ++index) {
        auto const dot = text.find('.');
        parts[index] = read_number(text.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

} // namespace

std::int32_t compare_semver(std::string_view left, std::string_view right)
{
    auto const left_core = read_core(left);
    auto const right_core = read_core(right);
    // The first difference decides: "2.10.0" against "2.9.5" gives 10 - 9 = 1. No part is
    // negative, because the suffix cut removes a leading '-', so the subtraction cannot overflow.
    for (std::size_t index = 0; index < left_core.size(); ++index) {
        if (left_core[index] != right_core[index])
            return left_core[index] - right_core[index];
    }
    return 0;
}

} // namespace velmora::products::app_version
