/*
 * Pins the exact JSON text of records that are written key by key: runtime status and logs,
 * download and setup progress, library items and task groups. A table pairs each record with its
 * expected dump, so a renamed key, a changed order or a missing null shows up as a text
 * difference. Two builder functions supply the filled records. The task group is checked
 * separately, by comparing the whole with its separately written parts.
 */
#include "core/base/json_table.h"

#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "core/base/image_library_item.h"
#include "core/tasks/task_creation.h"
#include "infra/media/media_tool_installer.h"
#include "infra/runtime/bundle_installer.h"
#include "infra/runtime/runtime_status.h"

namespace velmora::core {
namespace {

using json_table::write_json;

// Gives each field a value that differs from its default, so that together with the
// default-constructed case every key of the status is seen both empty or false and filled.
infra::runtime::RuntimeStatus filled_status()
{
    infra::runtime::RuntimeStatus status;
    status.state = infra::runtime::RuntimeState::Ready;
    status.bootstrap_step = infra::runtime::RuntimeBootstrapStep::WaitingHealthcheck;
    status.healthy = true;
    status.managed = true;
    status.using_external_overrides = true;
    status.message = "m";
    status.comfyui_base_url = "http://127.0.0.1:8188";
    status.runtime_root = "/r";
    status.data_root = "/d";
    status.logs_dir = "/l";
    status.manifest_path = "/m.json";
    status.runtime_version = "1.2";
    status.install_mode = "bundle";
    status.restart_count = 2;
    status.last_restart_attempt_at = 5;
    status.last_checked_at = 6;
    return status;
}

ImageLibraryItem library_item(std::optional<std::string> error)
{
    // The form input carries an access token that must not reach the written JSON; both library
    // cases below expect it gone. The object is an nlohmann::json, which sorts its keys, so
    // "__sceneLibraryImported" comes before "prompt" whatever the order here.
    return {"model-1", "Ann", ImageLibraryStatus::Success,
        nlohmann::json {{std::string(kCloudAccessTokenKey), "secret"}, {std::string(kSceneImportedKey), true}, {"prompt", "p"}}, "/a.png",
        "task-1", std::move(error), 1, 2};
}

TEST(JsonTable, records_are_written_with_their_keys_in_order_and_empty_optionals_as_null)
{
    struct Case {
        std::string_view name;
        std::function<nlohmann::ordered_json()> write;
        std::string_view expected;
    };
    // Adjacent raw strings join into one text without a separator, so each piece that is continued
    // has to end with its own comma. Wrapping the writers in functions lets records of different
    // types share one table.
    Case const cases[] = {
        {"runtime status, defaults", [] { return write_json(infra::runtime::RuntimeStatus {}); },
            R"({"state":"preparing","bootstrapStep":"initializing","healthy":false,"managed":false,"usingExternalOverrides":false,)"
            R"("message":null,"comfyuiBaseUrl":"","runtimeRoot":"","dataRoot":"","logsDir":"","manifestPath":"","runtimeVersion":null,)"
            R"("installMode":null,"restartCount":0,"lastRestartAttemptAt":null,"lastCheckedAt":0})"},
        {"runtime status, filled", [] { return write_json(filled_status()); },
            R"({"state":"ready","bootstrapStep":"waiting_healthcheck","healthy":true,"managed":true,"usingExternalOverrides":true,)"
            R"("message":"m","comfyuiBaseUrl":"http://127.0.0.1:8188","runtimeRoot":"/r","dataRoot":"/d","logsDir":"/l",)"
            R"("manifestPath":"/m.json","runtimeVersion":"1.2","installMode":"bundle","restartCount":2,"lastRestartAttemptAt":5,)"
            R"("lastCheckedAt":6})"},
        {"runtime logs",
            [] {
                // The fields are filled by position. Each value is different, so two paths or
                // tails swapped in the struct or in the writer would change the text.
                return write_json(infra::runtime::RuntimeLogs {"/o", "/e", "/a", "/v", "out", "err", "app", 9});
            },
            R"({"stdoutPath":"/o","stderrPath":"/e","appLogPath":"/a","eventsLogPath":"/v","stdoutTail":"out","stderrTail":"err",)"
            R"("appLogTail":"app","fetchedAt":9})"},
        {"media tool progress, empty", [] { return write_json(infra::media_tool_installer::SetupProgress {}); },
            R"({"phase":"","message":"","error":null})"},
        {"media tool progress, failed",
            [] {
                return write_json(infra::media_tool_installer::SetupProgress {"failed", "m", "e"});
            },
            R"({"phase":"failed","message":"m","error":"e"})"},
        {"bundle download, under way",
            [] {
                // The empty braces leave the error without a value, which has to appear as null
                // and not as a missing key.
                return write_json(infra::runtime::bundle_installer::RuntimeBundleDownloadProgress {"downloading", 42.5, "m", {}});
            },
            R"({"phase":"downloading","percent":42.5,"message":"m","error":null})"},
        {"bundle download, no finite percent",
            [] {
                // JSON has no way to write NaN, so the percent is expected as null, while the key
                // keeps its place.
                return write_json(infra::runtime::bundle_installer::RuntimeBundleDownloadProgress {
                    "failed", std::numeric_limits<double>::quiet_NaN(), "", "e"});
            },
            R"({"phase":"failed","percent":null,"message":"","error":"e"})"},
        {"model item: no token, no imported key", [] { return library_item(std::nullopt).to_json(kModelLibrary); },
            R"({"id":"model-1","name":"Ann","status":"success","formInput":{"__sceneLibraryImported":true,"prompt":"p"},)"
            R"("imagePath":"/a.png","lastTaskId":"task-1","errorMessage":null,"createdAt":1,"updatedAt":2})"},
        {"scene item: imported last", [] { return library_item("bad").to_json(kSceneLibrary); },
            R"({"id":"model-1","name":"Ann","status":"success","formInput":{"__sceneLibraryImported":true,"prompt":"p"},)"
            R"("imagePath":"/a.png","lastTaskId":"task-1","errorMessage":"bad","createdAt":1,"updatedAt":2,"imported":true})"},
    };
    // The dumped text is compared instead of a parsed object, because only the text also fixes the
    // order of the keys and the form of the numbers.
    for (auto const& c : cases)
        EXPECT_EQ(c.write().dump(), c.expected) << c.name;
}

TEST(JsonTable, a_task_group_is_its_root_and_its_children_as_tasks_are_written)
{
    Task root;
    root.id = "task-1";
    root.task_role = TaskRole::GroupRoot;
    // The first number is the total, which is read back below as childTotal 2.
    root.children = ChildSummary {2, 1, 0};
    Task child;
    child.id = "task-2";
    child.parent_id = "task-1";
    child.task_role = TaskRole::Child;
    auto const written = write_json(CreateTaskGroupResult {root, {child, child}});
    // The inner braces hold two objects and no key strings, so nlohmann builds a JSON array from
    // them. Root and children must look just as they do when written alone.
    EXPECT_EQ(written, (nlohmann::ordered_json {{"root", write_json(root)}, {"children", {write_json(child), write_json(child)}}}));
    EXPECT_EQ(written.at("root").at("childTotal"), 2);
    // A task without a child summary omits the counters altogether; they are not written as null
    // like the empty optionals above.
    EXPECT_FALSE(written.at("children").at(0).contains("childTotal"));
}

} // namespace
} // namespace velmora::core
