/*
 * Pins down how compare_semver orders version texts: by sign in the first test, by exact value in
 * the second.
 */
#include <gtest/gtest.h>

#include "products/app_version.h"

namespace velmora::products::app_version {
namespace {

int sign(std::int32_t value) { return (value > 0) - (value < 0); }

TEST(CompareSemver, orders_by_major_minor_and_patch)
{
    struct Case {
        std::string_view left;
        std::string_view right;
        int sign;
    };
    // Parts compare as numbers, so 1.10 beats 1.9.9. A missing part, one that is not a plain
    // number and one above 2147483647 count as 0: 99999999999.1 equals 0.1.
    for (auto const& [left, right, expected] : {
             Case {"1.2.10", "1.2.9", 1},
             Case {"1.10", "1.9.9", 1},
             Case {"2.0.0-beta.1", "2.0.0", 0},
             Case {"1.0", "1.0.0", 0},
             Case {"1.0.0.7", "1.0.0", 0},
             Case {"1a.5", "0.5.0", 0},
             Case {"1.0.0", "1.0.0+build.5", 0},
             Case {"0.9.99", "1.0.0", -1},
             Case {"", "0.0.0", 0},
             Case {"  1.2.3\u3000", "1.2.3", 0},
             Case {"1. 2", "1.0", 0},
             Case {"99999999999.1", "0.1", 0},
             Case {"2147483647.0.0", "0.0.0", 1},
             Case {"1..3", "1.0.3", 0},
         }) {
        EXPECT_EQ(sign(compare_semver(left, right)), expected) << left << " vs " << right;
        // Swapping the sides must flip the sign, and equal stays equal.
        EXPECT_EQ(sign(compare_semver(right, left)), -expected) << right << " vs " << left;
    }
}

TEST(CompareSemver, result_is_the_difference_of_the_first_unequal_part)
{
    EXPECT_EQ(compare_semver("3.1.0", "1.9.0"), 2);
    EXPECT_EQ(compare_semver("1.2.0", "1.7.9"), -5);
    // The largest difference from zero still fits in 32 bits.
    EXPECT_EQ(compare_semver("0.0.2147483647", "0.0.0"), 2147483647);
}

} // namespace
} // namespace velmora::products::app_version
