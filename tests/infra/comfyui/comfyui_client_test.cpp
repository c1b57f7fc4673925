/*
 * Drives the ComfyUI client through its whole exchange with a fake server: health and node
 * queries, image upload, prompt submission, polling the history for images, and import failure
 * reports. One fake serves the whole fixture suite, so its log and files outlive a single test,
 * and tests count requests from a mark taken beforehand. Small graphs of fake nodes choose how a
 * run ends, while scripted replies stand in for a route's usual answer. The last two tests leave
 * the fixture aside: one checks the fake server itself, the other how a view address is built.
 */
#include "infra/comfyui/comfyui_client.h"

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "infra/comfyui/comfyui_texts.h"
#include "products/catalog_test_support.h"
#include "support/comfyui_fake.h"
#include "support/prompt_bound.h"
#include "support/temp_dir.h"

using namespace velmora::infra::comfyui;
using velmora::testing::ComfyUiFake;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using namespace std::chrono_literals;

namespace {

// Gives the fixed start of a message format, so "failed: {}" becomes "failed: ". Without a
// placeholder, find returns npos and the whole text comes back.
std::string prefix_of(std::string_view format) { return std::string(format.substr(0, format.find("{}"))); }

class ComfyUiClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The folder comes first because the fake keeps its files inside it. Teardown goes the
        // other way, so the server is gone before its directory.
        s_folder = std::make_unique<TempDir>();
        s_fake = std::make_unique<ComfyUiFake>(s_folder->path() / "comfyui");
    }
    static void TearDownTestSuite()
    {
        s_fake.reset();
        s_folder.reset();
    }

    // The default argument is evaluated at each call, by which time the suite setup has created
    // s_fake.
    static ComfyUiClient client(std::string const& base_url = s_fake->base_url()) { return ComfyUiClient::create(base_url).value(); }

    // Submits a graph and waits for its images. Failures are thrown, since the fatal ASSERT macros
    // cannot be used in a function that returns a value; GoogleTest reports the exception as a
    // test failure.
    static std::vector<WorkflowOutputImage> run(nlohmann::json const& graph)
    {
        auto comfyui = client();
        auto prompt_id = comfyui.submit_prompt(graph);
        if (!prompt_id)
            throw std::runtime_error(prompt_id.error().message);
        auto images = comfyui.poll_history_for_outputs(*prompt_id, 10s, 20ms);
        if (!images)
            throw std::runtime_error(images.error().message);
        return *images;
    }

    // The counterpart of run for graphs meant to fail. A run that succeeds gives "no error", so
    // the caller's comparison fails with a readable text. A refused submission throws from value()
    // instead.
    static std::string run_error(nlohmann::json const& graph, std::chrono::milliseconds timeout = 10s)
    {
        auto comfyui = client();
        auto images = comfyui.poll_history_for_outputs(comfyui.submit_prompt(graph).value(), timeout, 20ms);
        return images ? std::string("no error") : images.error().message;
    }

    static inline std::unique_ptr<TempDir> s_folder;
    static inline std::unique_ptr<ComfyUiFake> s_fake;
};

nlohmann::json node(std::string_view class_type, nlohmann::json inputs = nlohmann::json::object())
{
    return {{"class_type", class_type}, {"inputs", std::move(inputs)}};
}

} // namespace

TEST_F(ComfyUiClientTest, base_address_loses_every_trailing_slash)
{
    EXPECT_EQ(client(s_fake->base_url() + "//").base_url(), s_fake->base_url());
    auto before = s_fake->requests().size();
    ASSERT_TRUE(client(s_fake->base_url() + "//").health_check().has_value());
    auto requests = s_fake->requests();
    ASSERT_EQ(requests.size(), before + 1);
    // The raw path shows what was really sent; a slash left over from the base would appear here
    // as //system_stats.
    EXPECT_EQ(requests.back()["rawPath"], "/system_stats");

    // ComfyUI serves every route under /api as well.
    auto const under_api = client(s_fake->base_url() + "/api/");
    // Only the trailing slash goes; the /api path in the base is kept in front of each route.
    ASSERT_TRUE(under_api.health_check().has_value());
    EXPECT_EQ(s_fake->requests().back()["rawPath"], "/api/system_stats");
    EXPECT_TRUE(under_api.object_info().has_value());
}

TEST_F(ComfyUiClientTest, health_check_judges_the_status_only)
{
    // A 204 with no body counts as healthy, so the check may not try to parse the answer.
    s_fake->script("/system_stats", 204, "");
    EXPECT_TRUE(client().health_check().has_value());

    s_fake->script("/system_stats", 404, "nope", "text/plain");
    auto refused = client().health_check();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message,
        fmt::format("failed to connect ComfyUI: HTTP status 404 Not Found for url ({}/system_stats)", s_fake->base_url()));

    // With no server there is no status to report, so just the fixed start of the connect message
    // is compared.
    auto unreachable = client(velmora::testing::catalog::refusing_base_url()).health_check();
    ASSERT_FALSE(unreachable.has_value());
    EXPECT_TRUE(unreachable.error().message.starts_with(prefix_of(kErrorConnect))) << unreachable.error().message;
}

TEST_F(ComfyUiClientTest, object_info_needs_an_object)
{
    auto info = client().object_info();
    ASSERT_TRUE(info.has_value()) << info.error().message;
    EXPECT_TRUE(info->contains("SaveImage"));

    struct Case {
        int status;
        std::string body;
        std::string expected_prefix;
    };
    // The array is valid JSON of the wrong kind, and the second body is cut off mid-object; both
    // fail to decode. With status 500 the body is not to blame, though {} would decode, so the
    // status is reported.
    for (auto const& [status, body, expected_prefix] : {
             Case {200, "[\"SaveImage\"]", "failed to decode ComfyUI object_info: expected a JSON object"},
             Case {200, "{\"SaveImage\":", prefix_of(kErrorDecodeObjectInfo)},
             Case {500, "{}", "failed to query ComfyUI object_info: HTTP status 500 Internal Server Error"},
         }) {
        s_fake->script("/object_info", status, body);
        auto failed = client().object_info();
        ASSERT_FALSE(failed.has_value()) << body;
        EXPECT_TRUE(failed.error().message.starts_with(expected_prefix)) << failed.error().message;
    }
}

TEST_F(ComfyUiClientTest, upload_sends_the_file_under_its_own_name)
{
    TempDir folder;
    write_file(folder / "red shoe.png", "image bytes");
    auto uploaded = client().upload_image(folder / "red shoe.png");
    ASSERT_TRUE(uploaded.has_value()) << uploaded.error().message;
    EXPECT_EQ(*uploaded, (UploadImageResponse {"red shoe.png", "", "input"}));
    EXPECT_EQ(uploaded->graph_reference(), "red shoe.png");
    // Reads the fake's input folder to show that the bytes arrived, and that the space in the name
    // survived the upload.
    EXPECT_EQ(velmora::testing::read_file(s_fake->base_directory() / "input/red shoe.png"), "image bytes");
    // A subfolder is put in front with a slash; an empty one, as above, adds nothing.
    EXPECT_EQ((UploadImageResponse {"a.png", "sub", "input"}).graph_reference(), "sub/a.png");

    auto missing = client().upload_image(folder / "missing.png");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "No such file or directory");

    // None of these paths ends in a usable file name: the first has none, and the others end in a
    // dot entry.
    for (auto const* nameless : {"/", "/tmp/..", "/tmp/."}) {
        auto refused = client().upload_image(nameless);
        ASSERT_FALSE(refused.has_value()) << nameless;
        EXPECT_EQ(refused.error().message, kErrorInvalidImageFileName) << nameless;
    }

    // The missing subfolder is not taken as empty, because a wrong guess would give the graph a
    // reference to some other place.
    s_fake->script("/upload/image", 200, R"({"name":"a.png","type":"input"})");
    auto partial = client().upload_image(folder / "red shoe.png");
    ASSERT_FALSE(partial.has_value());
    EXPECT_TRUE(partial.error().message.starts_with("failed to decode ComfyUI upload response: missing field `subfolder`"))
        << partial.error().message;

    s_fake->script("/upload/image", 413, "");
    auto refused = client().upload_image(folder / "red shoe.png");
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message.starts_with("failed to upload image to ComfyUI: HTTP status 413 Payload Too Large"));
}

TEST_F(ComfyUiClientTest, submit_prompt_reports_a_refusal_with_its_payload)
{
    // The fake turns this node type down at submission, so no prompt id ever exists and the
    // refusal has to come from submit_prompt.
    nlohmann::json const graph = {{"1", node("FakeRejectPrompt")}};
    auto refused = client().submit_prompt(graph);
    ASSERT_FALSE(refused.has_value());
    auto const& message = refused.error().message;
    EXPECT_TRUE(message.starts_with("failed to submit prompt to ComfyUI: status=400 Bad Request body={")) << message;
    EXPECT_NE(message.find("prompt_outputs_failed_validation"), std::string::npos);
    // The payload closes the message and is the full request body, with the graph wrapped under
    // "prompt", so a refused graph can be read from the error alone.
    EXPECT_TRUE(message.ends_with(" payload=" + nlohmann::json {{"prompt", graph}}.dump())) << message;
    EXPECT_EQ(s_fake->last_prompt(), graph);

    // Status 200 is not enough: without prompt_id there would be nothing to poll for.
    s_fake->script("/prompt", 200, R"({"number":3,"node_errors":{}})");
    auto undecodable = client().submit_prompt(graph);
    ASSERT_FALSE(undecodable.has_value());
    EXPECT_TRUE(undecodable.error().message.starts_with("failed to decode ComfyUI prompt response: missing field `prompt_id`"));
}

TEST_F(ComfyUiClientTest, history_images_come_in_node_key_order_with_their_positions)
{
    struct Case {
        std::string name;
        nlohmann::json graph;
        std::vector<std::pair<std::string, std::uint64_t>> expected; // node id, image index
    };
    // Keys are ordered as text, so "10" comes before "9". A batch of two gives indexes 0 and 1
    // under one node. An unreadable element is skipped but still counted, which is why node 5
    // yields 0 and 2.
    std::vector<Case> const cases {
        {"keys in byte order", {{"9", node("SaveImage", {{"batch_size", 2}})}, {"10", node("SaveImage")}}, {{"10", 0}, {"9", 0}, {"9", 1}}},
        {"positional descriptors", {{"4", node("FakePositionalImage")}}, {{"4", 0}}},
        {"unreadable elements keep their places", {{"5", node("FakeBrokenDescriptor")}}, {{"5", 0}, {"5", 2}}},
        {"temp images", {{"6", node("PreviewImage")}}, {{"6", 0}}},
    };
    for (auto const& [name, graph, expected] : cases) {
        auto images = run(graph);
        ASSERT_EQ(images.size(), expected.size()) << name;
        for (size_t i = 0; i < images.size(); ++i) {
            EXPECT_EQ(images[i].node_id, expected[i].first) << name;
            EXPECT_EQ(images[i].image_index, expected[i].second) << name;
            // The type names the directory below the base, so the three fields together must lead
            // to a real file, for temp images as well.
            auto file = s_fake->base_directory() / images[i].type / images[i].subfolder / images[i].filename;
            EXPECT_TRUE(std::filesystem::is_regular_file(file)) << name << ": " << file;
        }
    }
}

TEST_F(ComfyUiClientTest, history_reports_execution_failures)
{
    struct Case {
        nlohmann::json graph;
        std::string expected;
    };
    // The first graph also holds a SaveImage node, yet the failure must win. Its message is
    // trimmed at both ends. The second failure has no detail to quote and gets a fixed text.
    for (auto const& [graph, expected] : {
             Case {{{"12", node("FakeExecutionError", {{"exception_message", " \tCUDA out of memory\n "}})}, {"9", node("SaveImage")}},
                 "ComfyUI 执行失败（节点 12 FakeExecutionError）: CUDA out of memory"},
             Case {{{"3", node("FakeErrorNoDetail")}}, std::string(kErrorExecutionNoDetail)},
         }) {
        EXPECT_EQ(run_error(graph), expected);
    }
}

TEST_F(ComfyUiClientTest, history_without_images_times_out_after_polling_each_interval)
{
    auto comfyui = client();
    // This prompt yields no images, so the poll can only end by its timeout.
    auto prompt_id = comfyui.submit_prompt({{"7", node("FakeTextOutput")}}).value();
    auto before = s_fake->requests_to("/history/" + prompt_id).size();
    auto timed_out = comfyui.poll_history_for_outputs(prompt_id, 600ms, 100ms);
    ASSERT_FALSE(timed_out.has_value());
    EXPECT_EQ(timed_out.error().message, "timed out waiting for ComfyUI prompt result: " + prompt_id);
    auto polls = s_fake->requests_to("/history/" + prompt_id).size() - before;
    // 600 ms at 100 ms apart allows about six looks. The range leaves room for a slow machine, yet
    // still catches a poll that looks once or spins without waiting.
    EXPECT_GE(polls, 3u);
    EXPECT_LE(polls, 7u);

    // A zero timeout has already run out, so the poll fails without a single request.
    before = s_fake->requests().size();
    auto immediate = comfyui.poll_history_for_outputs(prompt_id, 0ms, 100ms);
    ASSERT_FALSE(immediate.has_value());
    EXPECT_EQ(s_fake->requests().size(), before);
}

TEST_F(ComfyUiClientTest, a_stop_request_ends_the_poll_between_two_looks)
{
    auto comfyui = client();
    auto prompt_id = comfyui.submit_prompt({{"7", node("FakeTextOutput")}}).value();
    std::stop_source stop;
    // The thread joins when it is destroyed, and being declared after stop it goes first, so its
    // reference to stop stays valid.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    auto const started = std::chrono::steady_clock::now();
    // Ten minutes between two looks, an hour in all.
    auto stopped = comfyui.poll_history_for_outputs(prompt_id, 1h, 10min, stop.get_token());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().message, "stopped waiting for ComfyUI prompt result: " + prompt_id);
    // The stop has to wake the wait itself. If it were noticed only at the next look, the call
    // would sit out the ten minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, velmora::testing::kPromptBound);
}

TEST_F(ComfyUiClientTest, history_failures_end_the_poll_at_once)
{
    auto comfyui = client();
    // A failed look is not retried: the 10 s allowance is for prompts still running, not for a
    // server that answers with an error.
    s_fake->script("/history/p1", 500, "");
    auto failed = comfyui.poll_history_for_outputs("p1", 10s, 20ms);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with("failed to query ComfyUI history: HTTP status 500"));

    s_fake->script("/history/p1", 200, "not json", "text/plain");
    failed = comfyui.poll_history_for_outputs("p1", 10s, 20ms);
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().message.starts_with(prefix_of(kErrorDecodeHistory))) << failed.error().message;
}

TEST_F(ComfyUiClientTest, prompt_id_is_percent_encoded_in_the_history_path)
{
    // The slashes and the question mark must be encoded, or the id would change the path or start
    // a query. The fake knows no such prompt, so the short timeout ends the poll.
    ASSERT_FALSE(client().poll_history_for_outputs("a b/../c?d", 150ms, 100ms).has_value());
    auto requests = s_fake->requests();
    EXPECT_EQ(requests.back()["rawPath"], "/history/a%20b%2F..%2Fc%3Fd");
}

TEST_F(ComfyUiClientTest, import_fail_info_is_empty_without_names_or_manager)
{
    auto before = s_fake->requests().size();
    auto none = client().import_fail_info_bulk({});
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    // With no names to ask about, the answer is empty at once and no request is sent.
    EXPECT_EQ(s_fake->requests().size(), before);

    auto info = client().import_fail_info_bulk({"broken-pack", "fine-pack"});
    ASSERT_TRUE(info.has_value()) << info.error().message;
    // The first star opens the result and the second the optional inside it. A pack without a
    // failure is listed with null, not left out.
    EXPECT_EQ(**info, (nlohmann::json {{"broken-pack", {{"msg", "broken-pack failed to import"}}}, {"fine-pack", nullptr}}));
    EXPECT_EQ(nlohmann::json::parse(s_fake->requests().back()["body"].get<std::string>()),
        (nlohmann::json {{"cnr_list", {"broken-pack", "fine-pack"}}}));

    // A 404 means the route is not there, which counts as having no information, not as an error.
    s_fake->script("/v2/customnode/import_fail_info_bulk", 404, "");
    auto without_manager = client().import_fail_info_bulk({"a"});
    ASSERT_TRUE(without_manager.has_value());
    EXPECT_FALSE(without_manager->has_value());

    // A 200 that is not JSON is different from an absent route: something answered, so the failure
    // is reported.
    s_fake->script("/v2/customnode/import_fail_info_bulk", 200, "<html>", "text/html");
    auto undecodable = client().import_fail_info_bulk({"a"});
    ASSERT_FALSE(undecodable.has_value());
    EXPECT_TRUE(undecodable.error().message.starts_with(prefix_of(kErrorDecodeImportFailInfo)));
}

TEST(ComfyUiFakeServer, imports_custom_nodes_counts_starts_and_serves_the_import_failure_fixture)
{
    TempDir folder;
    auto const base = folder.path() / "comfyui";
    // Three packs with different fates: the first loads with both its nodes, the second is marked
    // to fail on import, and the third is switched off by its .disabled ending. Only the first may
    // show up in object_info.
    velmora::testing::write_fake_custom_node(base, "pack_a", {"PackAlpha", "PackBeta"});
    velmora::testing::write_fake_custom_node(base, "pack_broken", {"PackBroken"}, true);
    velmora::testing::write_fake_custom_node(base, "pack_off.disabled", {"PackOff"});
    {
        // The inner scope shuts this server down before another one is started on the same
        // directory.
        ComfyUiFake const fake(base);
        auto const comfyui = ComfyUiClient::create(fake.base_url()).value();
        auto const info = comfyui.object_info();
        ASSERT_TRUE(info.has_value()) << info.error().message;
        EXPECT_TRUE(info->contains("PackAlpha"));
        EXPECT_TRUE(info->contains("PackBeta"));
        EXPECT_TRUE(info->contains("SaveImage"));
        EXPECT_FALSE(info->contains("PackBroken"));
        EXPECT_FALSE(info->contains("PackOff"));

        // Written while the fake is running, and the next request already answers with it, so no
        // restart is needed.
        velmora::testing::write_import_fail_info(base, 200, {{"PackBroken", {{"msg", "No module named 'x'"}}}});
        auto const failures = comfyui.import_fail_info_bulk({"PackBroken"});
        ASSERT_TRUE(failures.has_value()) << failures.error().message;
        EXPECT_EQ(**failures, (nlohmann::json {{"PackBroken", {{"msg", "No module named 'x'"}}}}));

        // A 500 from this route also gives a success without a value, just as the 404 does in the
        // test above.
        velmora::testing::write_import_fail_info(base, 500, "manager failed");
        auto const refused = comfyui.import_fail_info_bulk({"PackBroken"});
        ASSERT_TRUE(refused.has_value()) << refused.error().message;
        EXPECT_FALSE(refused->has_value());
    }
    // The count is looked up by directory, so it outlives the server and goes up by one with the
    // second start.
    EXPECT_EQ(velmora::testing::fake_start_count(base), 1U);
    ComfyUiFake const again(base);
    EXPECT_EQ(velmora::testing::fake_start_count(base), 2U);
}

TEST(ComfyUiViewUrl, query_values_are_percent_encoded)
{
    // Encoding "&" and "=" keeps the name from splitting into further parameters, and the slashes
    // in the subfolder become %2F while the dots stay. Both trailing slashes of the base are
    // dropped, and the node id does not appear.
    WorkflowOutputImage const image {.node_id = "9", .filename = "a b&c=d.png", .subfolder = "x/../y", .type = "output"};
    EXPECT_EQ(view_url("http://h:1//", image), "http://h:1/view?filename=a%20b%26c%3Dd.png&subfolder=x%2F..%2Fy&type=output");
}
