/*
 * Checks that a byte budget makes threads wait for room, and that decoded pictures are charged to
 * the shared budget for as long as their pixels are needed. A reservation is an object that gives
 * its bytes back when destroyed, so the scopes and resets in these tests decide when room is
 * freed. Waiting is observed through the budget's count of waiting threads, not through fixed
 * sleeps.
 */
#include "core/image/decode_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "core/image/raster.h"
#include "support/runtime_bundle.h"
#include "support/temp_dir.h"

namespace velmora::core::image {
namespace {

using namespace std::chrono_literals;
using velmora::testing::wait_until;

TEST(DecodeBudget, a_reservation_waits_while_others_hold_the_room_and_goes_on_once_they_let_go)
{
    DecodeBudget budget(100);
    std::optional<DecodeBudget::Reservation> first(budget.reserve(60));
    std::atomic<bool> second_held = false;
    // 60 + 60 is more than 100, so this thread must block until the first reservation goes. A peak
    // of 60 at the end proves that the two never overlapped.
    std::jthread second([&] {
        auto const held = budget.reserve(60);
        second_held = true;
        EXPECT_EQ(budget.in_use(), 60u);
    });
    ASSERT_TRUE(wait_until([&] { return budget.waiting() == 1; }, 60s));
    EXPECT_FALSE(second_held);
    EXPECT_EQ(budget.in_use(), 60u);
    first.reset();
    second.join();
    EXPECT_TRUE(second_held);
    EXPECT_EQ(budget.in_use(), 0u);
    EXPECT_EQ(budget.peak(), 60u);
}

TEST(DecodeBudget, concurrent_reservations_never_hold_more_than_the_budget)
{
    DecodeBudget budget(100);
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> holding = 0;
    std::atomic<int> most_holding = 0;
    {
        std::vector<std::jthread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    // Three holders use 90 of 100 bytes and a fourth would need 120, hence the
                    // limit of 3 below.
                    auto const held = budget.reserve(30);
                    int const now = ++holding;
                    // Raises the maximum without a lock: a failed exchange reloads the current
                    // maximum into most, and the loop ends once now is no longer larger.
                    for (int most = most_holding; now > most && !most_holding.compare_exchange_weak(most, now);) { }
                    // Runs before the reservation is destroyed, so the counter cannot count a
                    // thread that has already given its bytes back.
                    --holding;
                }
            });
        }
    }
    EXPECT_LE(budget.peak(), 100u);
    EXPECT_LE(most_holding, 3);
    EXPECT_EQ(budget.in_use(), 0u);
}

TEST(DecodeBudget, a_thread_holding_bytes_never_waits_and_an_oversized_request_waits_for_an_empty_budget)
{
    DecodeBudget budget(100);
    {
        auto const picture = budget.reserve(80);
        // The thread already holds 80, so waiting here could mean waiting for itself. The second
        // 80 is granted at once and takes the total to 160.
        auto const mask = budget.reserve(80);
        EXPECT_EQ(budget.in_use(), 160u);
    }
    EXPECT_EQ(budget.in_use(), 0u);

    std::optional<DecodeBudget::Reservation> small(budget.reserve(10));
    std::atomic<bool> huge_held = false;
    std::jthread huge([&] {
        // 500 can never fit into 100, so it is let through once nothing else is held; the peak of
        // 500 records that.
        auto const held = budget.reserve(500);
        huge_held = true;
    });
    ASSERT_TRUE(wait_until([&] { return budget.waiting() == 1; }, 60s));
    EXPECT_FALSE(huge_held);
    small.reset();
    huge.join();
    EXPECT_TRUE(huge_held);
    EXPECT_EQ(budget.peak(), 500u);
    EXPECT_EQ(budget.in_use(), 0u);
}

TEST(DecodeBudget, a_decoded_picture_holds_its_bytes_until_it_and_what_was_made_of_it_go)
{
    velmora::testing::TempDir folder;
    auto const path = folder / "deep.png";
    ensure_started();
    Image::black(100, 50, Image::option()->set("bands", 3))
        .cast(VIPS_FORMAT_USHORT)
        .copy(Image::option()->set("interpretation", VIPS_INTERPRETATION_RGB16))
        .pngsave(path.c_str());
    // The budget is shared by the whole process, so the checks compare against this starting
    // value.
    auto const before = decode_budget().in_use();
    {
        std::optional<Image> derived;
        {
            auto const decoded = decode_file(path);
            ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
            EXPECT_EQ(decode_budget().in_use(), before + 100 * 50 * 3 * 2);
            // The crop still refers to the decoded pixels, so all 100 * 50 * 3 * 2 = 30000 bytes
            // stay charged after the decoded picture itself has gone.
            derived = decoded->extract_area(0, 0, 10, 10);
        }
        EXPECT_EQ(decode_budget().in_use(), before + 100 * 50 * 3 * 2);
    }
    EXPECT_EQ(decode_budget().in_use(), before);
    EXPECT_EQ(decode_budget().capacity(), 2 * kMaxDecodeBytes);
}

} // namespace
} // namespace velmora::core::image
