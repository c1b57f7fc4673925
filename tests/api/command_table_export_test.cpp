/*
 * Guards the command table that the web UI reads as JSON. The first test compares three forms of
 * it: the document made in memory, the file exported by the build and the copy committed with the
 * web UI. The second test checks the size, the order and some sample entries of the generated
 * table.
 */
#include "api/command_table_export.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

using nlohmann::ordered_json;
using velmora::api::command_table_document;
using velmora::api::command_table_json;

TEST(CommandTableExport, the_web_ui_copy_matches_the_build_export)
{
    auto const exported = velmora::testing::read_file(VELMORA_EXPORTED_COMMAND_TABLE);
    // The export is compared with the running code first, so that a stale build output is not
    // mistaken for an outdated web UI copy below.
    EXPECT_EQ(exported, command_table_document()) << "the build's export is stale: build the target velmora_command_table";
    EXPECT_EQ(velmora::testing::read_file(VELMORA_COMMITTED_COMMAND_TABLE), exported)
        << "webui/src/shared/ipc/commandTable.json differs from the backend's command table: run "
           "`cmake --build build --target refresh_command_table` and commit the file";
}

TEST(CommandTableExport, describes_each_command_in_table_order)
{
    auto const table = command_table_json();
    // The dispatcher tests expect the same number from command_table(), so adding or removing a
    // command means changing both.
    ASSERT_EQ(table.size(), 106u);
    EXPECT_EQ(table.front()["name"], "get_app_locale");
    EXPECT_EQ(table.back()["name"], "run_workspace_ppocr_cloud");

    // Returns a copy of the matching entry. A name that is not in the table gives a null value,
    // which dumps as "null" and so fails the comparison with a readable message.
    auto const entry = [&](std::string_view name) {
        for (auto const& command : table) {
            if (command["name"] == name)
                return command;
        }
        return ordered_json();
    };
    struct Case {
        std::string_view name;
        std::string_view expected;
    };
    // The samples cover the argument shapes: without an argument both "argument" and "payloadKeys"
    // are null, a plain argument such as "locale" has null keys, and a payload lists its keys with
    // their required flag.
    Case const cases[] = {
        {"create_task",
            R"({"name":"create_task","argument":"payload","kind":"async_blocking","payloadKeys":[)"
            R"({"key":"productType","required":true},{"key":"input","required":true},)"
            R"({"key":"accessToken","required":false}]})"},
        {"set_app_locale", R"({"name":"set_app_locale","argument":"locale","kind":"async_blocking","payloadKeys":null})"},
        {"list_tasks", R"({"name":"list_tasks","argument":null,"kind":"async_blocking_direct","payloadKeys":null})"},
        {"scan_task_files_in_directory",
            R"({"name":"scan_task_files_in_directory","argument":"payload","kind":"sync","payloadKeys":[)"
            R"({"key":"directoryPath","required":true},{"key":"fileExt","required":false},{"key":"maxFileSize","required":false}]})"},
        {"create_asset_library_item",
            R"({"name":"create_asset_library_item","argument":"payload","kind":"async_runtime","payloadKeys":[)"
            R"({"key":"accessToken","required":true},{"key":"name","required":true},{"key":"sourcePath","required":true},)"
            R"({"key":"dateFolder","required":true},{"key":"promptLanguage","required":false}]})"},
        {"set_runtime_setup_skipped", R"({"name":"set_runtime_setup_skipped","argument":"skipped","kind":"sync","payloadKeys":null})"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(entry(c.name).dump(), c.expected);
}
