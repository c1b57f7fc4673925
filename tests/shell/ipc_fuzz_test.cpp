// Posts random and mutated arguments to every command of the served app and
// fails on a crash, a hang or a server error. Bounded: a fixed number of
// calls per command, each with a deadline. The seed is printed, so a failure
// can be replayed with VELMORA_FUZZ_SEED.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <random>
#include <string>

#include "api/command_table_export.h"
#include "support/raw_http.h"
#include "support/served_app.h"
#include "support/temp_dir.h"

using velmora::testing::RawConnection;
using velmora::testing::ServedApp;
using velmora::testing::status_of;

namespace {

constexpr int kCallsPerCommand = 10;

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

} // namespace

TEST(IpcFuzz, every_command_survives_hostile_arguments)
{
    // The launcher's helpers are stubbed, so no random address opens anything;
    // the cloud address refuses at once.
    velmora::testing::TempDir stubs;
    for (auto const* program : {"xdg-open", "gdbus"}) {
        velmora::testing::write_file(stubs / program, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(stubs / program, std::filesystem::perms::owner_all);
    }
    ServedApp app({{"PATH", stubs.path().string() + ":/usr/bin:/bin"}, {"CLOUD_API_BASE_URL", "http://127.0.0.1:9/api"}});

    char const* seed_text = std::getenv("VELMORA_FUZZ_SEED");
    std::uint64_t const seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : std::random_device {}();
    std::printf("fuzz seed %llu\n", static_cast<unsigned long long>(seed));
    HostileValues hostile(seed);

    auto const table = nlohmann::json::parse(velmora::api::command_table_document());
    ASSERT_EQ(table.size(), 106u);
    int calls = 0;
    for (auto const& command : table) {
        auto const name = command["name"].get<std::string>();
        for (int round = 0; round < kCallsPerCommand; ++round) {
            auto const body = hostile.body(command);
            RawConnection connection(app.port());
            connection.send(fmt::format("POST /ipc/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Velmora-Token: {}\r\nContent-Length: {}\r\n\r\n",
                name, app.port(), app.secret(), body.size()));
            connection.send(body);
            auto const response = connection.receive_response(std::chrono::seconds(60));
            int const status = status_of(response);
            ASSERT_TRUE(status >= 200 && status < 500)
                << name << " answered " << response.substr(0, 300) << "\nbody: " << body.substr(0, 300);
            ++calls;
        }
    }
    EXPECT_EQ(calls, 106 * kCallsPerCommand);
    EXPECT_EQ(app.stop(), 0);
}
