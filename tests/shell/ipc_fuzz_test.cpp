// Posts random and mutated arguments to every command of the served app and
// fails on a crash, a hang or a server error. Bounded: a round is a fresh app,
// a fixed number of calls per command and a clean stop, all within a
// deadline. The seed is printed, so a failure can be replayed with
// VELMORA_FUZZ_SEED; VELMORA_FUZZ_ROUNDS runs that many seeds in a row
// (bench/fuzz_long.sh).
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <random>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>

#include "api/command_table_export.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using velmora::testing::RawConnection;
using velmora::testing::ServedApp;
using velmora::testing::status_of;

namespace {

constexpr int kCallsPerCommand = 10;
constexpr auto kRoundDeadline = std::chrono::seconds(90);

class HostileValues {
public:
    explicit HostileValues(std::uint64_t seed)
        : m_random(seed)
    {
    }

    int pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }

    // Text that paths and names must survive: huge, NUL-cut, control bytes,
    // invalid UTF-8 (sent as JSON escapes of bytes the decoder maps back).
    std::string text()
    {
        switch (pick(7)) {
        case 0: return "";
        case 1: return std::string(200000 + pick(1000), 'x');
        case 2: return "victim.txt" + std::string(1, '\0') + ".tmp";
        case 3: return "../../" + std::string(pick(40), '.') + "/etc/passwd";
        case 4: return "\u0001\u001f\u007f\u0085 \u3000 ﻿" + std::to_string(pick(1000));
        case 5: return "https://127.0.0.1:9/" + std::to_string(pick(1000));
        default: return fmt::format("name-{}", pick(100000));
        }
    }

    nlohmann::json value(int depth = 0)
    {
        switch (pick(depth > 3 ? 8 : 11)) {
        case 0: return nullptr;
        case 1: return pick(2) == 0;
        case 2: return static_cast<std::int64_t>(m_random()) - (1ll << 62);
        case 3: return 1e308 * (pick(2) ? 1 : -1);
        case 4: return -1;
        case 5: return std::uint64_t(18446744073709551615ull);
        case 6:
        case 7: return text();
        case 8: return nested(100 + pick(40));
        case 9: {
            auto list = nlohmann::json::array();
            for (int index = pick(5); index > 0; --index)
                list.push_back(value(depth + 1));
            return list;
        }
        default: {
            auto object = nlohmann::json::object();
            for (int index = pick(5); index > 0; --index)
                object[text().substr(0, 20)] = value(depth + 1);
            return object;
        }
        }
    }

    static nlohmann::json nested(int depth)
    {
        nlohmann::json value = nlohmann::json::array();
        for (int level = 1; level < depth; ++level)
            value = nlohmann::json::array({value});
        return value;
    }

    // The body of one call: mostly well-formed argument objects with hostile
    // values in the right places, sometimes raw bytes.
    std::string body(nlohmann::json const& command)
    {
        switch (pick(10)) {
        case 0: return std::string(1 + pick(64), static_cast<char>(pick(256)));
        case 1: return "{\"payload\": {\"a\": [1, 2, {\"b\": \"\xff\xfe\"}]}}";
        case 2: return "{\"payload\":" + std::string(3000, '[');
        default: break;
        }
        nlohmann::json arguments = nlohmann::json::object();
        auto const& argument = command["argument"];
        if (argument.is_string() && argument != "payload") {
            arguments[argument.get<std::string>()] = value();
        } else if (argument == "payload") {
            nlohmann::json payload = nlohmann::json::object();
            if (command["payloadKeys"].is_array() && pick(4) != 0) {
                for (auto const& key : command["payloadKeys"])
                    if (pick(5) != 0)
                        payload[key["key"].get<std::string>()] = value();
            } else {
                payload = value();
            }
            arguments["payload"] = payload;
        }
        return arguments.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

private:
    std::mt19937_64 m_random;
};

// Kills the app once the deadline passes, so no call of a round that hangs
// waits any longer.
class Watchdog {
public:
    Watchdog(pid_t pid, std::chrono::steady_clock::duration limit)
        : m_thread([this, pid, deadline = std::chrono::steady_clock::now() + limit](std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            m_wake.wait_until(lock, stop, deadline, [] { return false; });
            if (!stop.stop_requested()) {
                m_fired = true;
                kill(pid, SIGKILL);
            }
        })
    {
    }

    bool fired() const { return m_fired.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::atomic<bool> m_fired = false;
    std::jthread m_thread;
};

// One round against a fresh app: kCallsPerCommand calls of every command with
// values from `seed`, then a clean stop, all within kRoundDeadline.
void fuzz_every_command(std::uint64_t seed)
{
    std::printf("fuzz seed %llu\n", static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    // The launcher's helpers are stubbed, so no random address opens anything;
    // the cloud address refuses at once.
    velmora::testing::TempDir stubs;
    for (auto const* program : {"xdg-open", "gdbus"}) {
        velmora::testing::write_file(stubs / program, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(stubs / program, std::filesystem::perms::owner_all);
    }
    ServedApp app({{"PATH", stubs.path().string() + ":/usr/bin:/bin"}, {"CLOUD_API_BASE_URL", "http://127.0.0.1:9/api"}});
    HostileValues hostile(seed);
    Watchdog watchdog(app.pid(), kRoundDeadline);
    auto const overran = [&] { return fmt::format("fuzz seed {} did not finish within {} s", seed, kRoundDeadline.count()); };

    auto const table = nlohmann::json::parse(velmora::api::command_table_document());
    ASSERT_EQ(table.size(), 106u);
    int calls = 0;
    for (auto const& command : table) {
        auto const name = command["name"].get<std::string>();
        for (int round = 0; round < kCallsPerCommand; ++round) {
            auto const body = hostile.body(command);
            std::string response;
            try {
                RawConnection connection(app.port());
                connection.send(
                    fmt::format("POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Velmora-Token: {}\r\nContent-Length: {}\r\n\r\n", name,
                        app.port(), app.secret(), body.size()));
                connection.send(body);
                response = connection.receive_response(kRoundDeadline);
            } catch (std::runtime_error const& error) {
                response = error.what();
            }
            ASSERT_FALSE(watchdog.fired()) << overran() << "; " << name << " was waiting";
            int const status = status_of(response);
            ASSERT_TRUE(status >= 200 && status < 500)
                << "fuzz seed " << seed << ": " << name << " answered " << response.substr(0, 300) << "\nbody: " << body.substr(0, 300);
            ++calls;
        }
    }
    EXPECT_EQ(calls, 106 * kCallsPerCommand);
    int const exit_status = app.stop();
    ASSERT_FALSE(watchdog.fired()) << overran() << "; the app was stopping";
    EXPECT_EQ(exit_status, 0) << "fuzz seed " << seed;
}

std::uint64_t environment_number(char const* name, std::uint64_t fallback)
{
    char const* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 10) : fallback;
}

class IpcFuzzSeed : public ::testing::TestWithParam<std::uint64_t> { };

} // namespace

TEST(IpcFuzz, every_command_survives_hostile_arguments)
{
    std::uint64_t const first_seed = environment_number("VELMORA_FUZZ_SEED", std::random_device {}());
    std::uint64_t const rounds = std::max<std::uint64_t>(environment_number("VELMORA_FUZZ_ROUNDS", 1), 1);
    for (std::uint64_t round = 0; round < rounds; ++round)
        ASSERT_NO_FATAL_FAILURE(fuzz_every_command(first_seed + round));
}

// Seeds whose long log lines once filled the app's unread console and hung it.
TEST_P(IpcFuzzSeed, finishes_in_time) { fuzz_every_command(GetParam()); }

INSTANTIATE_TEST_SUITE_P(OnceHung, IpcFuzzSeed, ::testing::Values(1004, 1006, 1009, 2012),
    [](auto const& seed) { return "seed_" + std::to_string(seed.param); });
