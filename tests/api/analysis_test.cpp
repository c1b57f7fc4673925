/*
 * Drives the analysis commands from a JSON payload to a multipart request against a fake cloud,
 * then compares the answer with an expected text and the request with what the fake recorded. The
 * base fixture writes a configuration that points at the fake before it opens the application, so
 * dispatched calls land there. Tests that need a special reply script the fake first and then make
 * the call. The derived fixture bypasses the dispatcher, which lets a test pick the base URL and
 * token. The remaining tests cover the lenient reply parser, cloud text recognition and stopping a
 * request that waits.
 */
#include "api/analysis.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "api/command_registry.h"
#include "core/ocr/cloud_reading.h"
#include "infra/cloud_api/analysis_request.h"
#include "infra/cloud_api/product_set_prompts.h"
#include "infra/file_bytes.h"
#include "support/app_fixture.h"
#include "support/cloud_fake.h"
#include "support/runtime_bundle.h"
#include "support/temp_dir.h"

namespace velmora {
namespace {

namespace cloud = infra::cloud_api;
using nlohmann::json;
using testing::CloudFake;
using testing::TempDir;
using testing::write_file;

// One part as the fake recorded it: name, then fileName and contentType for
// files or the text for text parts.
struct Part {
    std::string name;
    // Holds the file name when `content_type` is set and the text value otherwise, so the two
    // kinds of part share one comparison.
    std::string file_or_text;
    // Empty marks a text part; the default lets text() build a part from two values. The file
    // filter in the picture list test relies on this.
    std::string content_type = {};

    // Reached through vector equality, so two forms match only when the same parts stand in the
    // same order.
    bool operator==(Part const&) const = default;
};

std::ostream& operator<<(std::ostream& out, Part const& part)
{
    return out << part.name << "=" << part.file_or_text << (part.content_type.empty() ? "" : " (" + part.content_type + ")");
}

Part text(std::string name, std::string value) { return {std::move(name), std::move(value)}; }
Part file(std::string name, std::string file_name, std::string type) { return {std::move(name), std::move(file_name), std::move(type)}; }

// Turns one record of the fake into parts, keeping their order. A missing key makes at() throw, so
// a record of another shape fails the test instead of comparing as equal.
std::vector<Part> parts_of(json const& record)
{
    std::vector<Part> parts;
    for (auto const& part : record.at("parts")) {
        // A null file name is what tells a text part from a file; the value is then in `text`, and
        // no content type is looked up.
        if (part.at("fileName").is_null())
            parts.push_back(text(part.at("name"), part.at("text")));
        else
            parts.push_back(file(part.at("name"), part.at("fileName"), part.at("contentType")));
    }
    return parts;
}

// An application state whose cloud is this test's fake, with picture files
// in a folder of its own.
class AnalysisTest : public ::testing::Test {
protected:
    AnalysisTest()
    {
        // The configuration has to be on disk before open_app reads the folder, otherwise the
        // application would not know the fake's address.
        testing::write_app_config(m_folder.path(), m_cloud.api_base_url());
        m_state = testing::open_app(m_folder.path());
        m_dispatcher = std::make_unique<api::Dispatcher>(*m_state, std::make_shared<api::CommandExecutors>(2, 4),
            api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
        m_token = m_cloud.issue_access_token();
        // The files hold plain words rather than picture data, so the content types the tests
        // expect can only come from the names. The upper-case extensions, the name without one and
        // the `.bmp` are there to exercise that mapping.
        for (auto const* name : {"product.png", "scene.WEBP", "base", "extra.jpeg", "ref.GIF", "photo.bmp"})
            write_file(picture(name), std::string("bytes of ") + name);
    }

    // Only builds the path. A name that was never written, such as `missing.png`, gives the path
    // of a file that does not exist.
    std::string picture(std::string_view name) const { return (m_folder.path() / "pictures" / name).string(); }

    // The command's answer, or "error: " and its text.
    std::string call(std::string_view command, json const& payload)
    {
        // The dispatcher takes the arguments as text with the command's own input under `payload`.
        // Folding success and failure into one string lets a table hold either outcome in a single
        // column.
        auto const answer = testing::call_command(*m_dispatcher, command, json({{"payload", payload}}).dump());
        return answer ? answer->dump() : "error: " + answer.error();
    }

    // Asks the fake for its list of recorded analysis requests. The list grows over the whole
    // test, so a size check counts the earlier calls too, and back() is the latest one.
    json received() const { return m_cloud.control(infra::http::HttpMethod::Get, "/__control/analysis", nullptr); }

    // Members are destroyed in reverse order: the dispatcher goes before the state it was built
    // on, and both go before the folder and the fake.
    CloudFake m_cloud;
    TempDir m_folder;
    std::unique_ptr<app::AppState> m_state;
    std::unique_ptr<api::Dispatcher> m_dispatcher;
    std::string m_token;
};

TEST_F(AnalysisTest, each_command_posts_its_form_in_order_with_the_bearer_token_and_answers_the_reply)
{
    struct Case {
        std::string_view command;
        // Either an object with named fields or an array with the same fields by position; both
        // shapes must lead to the same kind of form.
        json payload;
        std::string_view path;
        std::vector<Part> parts;
        std::string answer;
    };
    // One candidate is an object and the other an array, which reads as label, then value. Both
    // come out in `candidatesJson` as objects with `label` and `value`.
    auto const candidates = json::array({{{"value", "white"}, {"label", "White"}}, json::array({"Scene", "scene"})});
    Case const cases[] = {
        {"analyze_product_image", {{"imagePath", picture("product.png")}, {"generationLanguage", "  en-US "}},
            "/api/analysis/product-image",
            {text("platform", "taobao"), file("image", "product.png", "image/png"), text("generationLanguage", "en-US")},
            R"({"productName":"Insulated steel travel mug","sellingPoints":"Keeps drinks hot for 12 hours; leak-proof lid; fits car cup holders"})"},
        {"analyze_product_image", {{"imagePath", picture("photo.bmp")}, {"generationLanguage", " "}}, "/api/analysis/product-image",
            {text("platform", "taobao"), file("image", "photo.bmp", "image/png")},
            R"({"productName":"Insulated steel travel mug","sellingPoints":"Keeps drinks hot for 12 hours; leak-proof lid; fits car cup holders"})"},
        {"plan_main_image_types",
            {{"platform", "amazon"}, {"productName", "Mug"}, {"sellingPoints", ""},
                {"productImagePath", " " + picture("product.png") + " "}, {"candidates", candidates}, {"planCount", 1},
                {"promptLanguage", " English "}},
            "/api/analysis/main-image-types-plan-multipart",
            {text("platform", "amazon"), text("productName", "Mug"), text("sellingPoints", ""),
                text("candidatesJson", R"([{"label":"White","value":"white"},{"label":"Scene","value":"scene"}])"), text("planCount", "1"),
                text("promptLanguage", "English"), file("productImage", "product.png", "image/png")},
            R"({"values":["white"]})"},
        {"plan_detail_image_screens",
            {{"platform", "amazon"}, {"productName", "Mug"}, {"sellingPoints", "hot"}, {"productImagePath", m_folder.path().string()},
                {"candidates", json::array()}},
            "/api/analysis/detail-image-screens-plan-multipart",
            {text("platform", "amazon"), text("productName", "Mug"), text("sellingPoints", "hot"), text("candidatesJson", "[]")},
            R"({"values":[]})"},
        {"plan_amazon_a_plus_modules",
            {{"platform", "amazon"}, {"productName", "Mug"}, {"sellingPoints", "hot"}, {"productImagePath", "  "},
                {"candidates", candidates}, {"planCount", 0}, {"promptLanguage", nullptr}},
            "/api/analysis/amazon-a-plus-modules-plan-multipart",
            {text("platform", "amazon"), text("productName", "Mug"), text("sellingPoints", "hot"),
                text("candidatesJson", R"([{"label":"White","value":"white"},{"label":"Scene","value":"scene"}])"), text("planCount", "0")},
            R"({"values":[]})"},
        {"generate_product_set_prompts",
            {{"platform", "amazon"}, {"productName", "Mug"}, {"sellingPoints", "hot"}, {"productImagePath", " " + picture("product.png")},
                {"extraProductImagePaths", {"", picture("extra.jpeg"), " https://cdn.example/x.png ", picture("scene.WEBP")}},
                {"referenceImagePaths", {"HTTPS://cdn.example/r.png", picture("ref.GIF"), m_folder.path().string(), "http://r/1.png"}},
                {"mainImageTypes", json::array()}, {"detailImageTypes", {"size", "use"}}, {"detailStructuredLayout", true},
                {"amazonAPlusModuleRules", false}, {"marketingContentTypeRules", nullptr}, {"generationLanguage", " zh "},
                {"promptLanguage", "  "}},
            "/api/analysis/product-set-prompts-multipart",
            {text("platform", "amazon"), text("productName", "Mug"), text("sellingPoints", "hot"), text("mainImageTypes", "[]"),
                text("detailImageTypes", R"(["size","use"])"), text("detailStructuredLayout", "true"),
                text("amazonAPlusModuleRules", "false"), text("generationLanguage", "zh"), file("productImage", "product.png", "image/png"),
                file("extraProductImage", "extra.jpeg", "image/jpeg"), file("referenceImage", "ref.GIF", "image/gif"),
                text("extraProductImageUrls", R"(["https://cdn.example/x.png"])"), text("referenceImageUrls", R"(["http://r/1.png"])")},
            R"({"mainPrompts":{},"detailPrompt":"detail page of Mug","detailUnifiedDesign":"white background, one accent colour","detailScreenPrompts":["screen 1 (size) of Mug","screen 2 (use) of Mug"]})"},
        {"generate_product_set_prompts",
            json::array({"", "shop", "Mug", "", picture("base"), json::array(), json::array(), {"front"}, json::array()}),
            "/api/analysis/product-set-prompts-multipart",
            {text("platform", "shop"), text("productName", "Mug"), text("sellingPoints", ""), text("mainImageTypes", R"(["front"])"),
                text("detailImageTypes", "[]"), text("detailStructuredLayout", ""), file("productImage", "base", "image/png")},
            R"({"mainPrompts":{"front":"front image of Mug"},"detailPrompt":"detail page of Mug","detailUnifiedDesign":"white background, one accent colour","detailScreenPrompts":[]})"},
        {"generate_detail_screen_prompt",
            {{"platform", "amazon"}, {"productName", "Mug"}, {"sellingPoints", "hot"}, {"productImagePath", picture("product.png")},
                {"extraProductImagePaths", {picture("extra.jpeg")}}, {"referenceImagePaths", json::array()}, {"unifiedDesignSnapshot", ""},
                {"targetScreenIndex", -3}, {"screenOrder", {"size", "use"}}, {"screenPrompts", {"", "p"}}, {"generationLanguage", "en"},
                {"promptLanguage", "de"}},
            "/api/analysis/product-detail-screen-prompt-multipart",
            {text("platform", "amazon"), text("productName", "Mug"), text("sellingPoints", "hot"), text("unifiedDesignSnapshot", ""),
                text("targetScreenIndex", "-3"), text("screenOrder", R"(["size","use"])"), text("screenPrompts", R"(["","p"])"),
                file("productImage", "product.png", "image/png"), text("generationLanguage", "en"), text("promptLanguage", "de"),
                file("extraProductImage", "extra.jpeg", "image/jpeg")},
            R"({"screenIndex":-3,"screenPrompt":"screen -3 of Mug"})"},
        {"generate_product_scene_prompt", {{"baseImagePath", picture("base")}, {"sceneImagePath", picture("scene.WEBP")}},
            "/api/analysis/product-scene-prompt", {file("baseImage", "base", "image/png"), file("sceneImage", "scene.WEBP", "image/webp")},
            R"({"prompt":"product scene from base, scene.WEBP"})"},
        {"generate_product_scene_prompt", json::array({"", picture("photo.bmp"), picture("extra.jpeg"), " de "}),
            "/api/analysis/product-scene-prompt",
            {file("baseImage", "photo.bmp", "image/png"), file("sceneImage", "extra.jpeg", "image/jpeg"), text("promptLanguage", "de")},
            R"({"prompt":"product scene from photo.bmp, extra.jpeg"})"},
        {"generate_detail_screen_prompt",
            json::array({"", "shop", "Mug", "", picture("base"), json::array(), {"https://r/1.png"}, "design", 0, {"size"}, {"p"}}),
            "/api/analysis/product-detail-screen-prompt-multipart",
            {text("platform", "shop"), text("productName", "Mug"), text("sellingPoints", ""), text("unifiedDesignSnapshot", "design"),
                text("targetScreenIndex", "0"), text("screenOrder", R"(["size"])"), text("screenPrompts", R"(["p"])"),
                file("productImage", "base", "image/png"), text("referenceImageUrls", R"(["https://r/1.png"])")},
            R"({"screenIndex":0,"screenPrompt":"screen 0 of Mug"})"},
    };
    // Tracks how many records the fake should hold, so a case that sends nothing, or sends twice,
    // stops the test at that case.
    std::size_t sent = 0;
    for (auto const& each : cases) {
        // The table is const and holds no token, so each case is completed in a copy. Array
        // payloads carry an empty string at index 0 as the slot for it.
        auto payload = each.payload;
        if (payload.is_object())
            payload["accessToken"] = m_token;
        else
            payload[0] = m_token;
        EXPECT_EQ(call(each.command, payload), each.answer) << each.command;
        auto const records = received();
        // An assertion that ends the test, because back() on an empty list would be invalid and
        // later counts would be off.
        ASSERT_EQ(records.size(), ++sent) << each.command;
        EXPECT_EQ(records.back().at("path"), each.path);
        EXPECT_EQ(records.back().at("authorization"), "Bearer " + m_token);
        EXPECT_EQ(parts_of(records.back()), each.parts) << each.command;
    }
}

TEST_F(AnalysisTest, an_unreadable_payload_is_refused_before_anything_is_read_or_sent)
{
    // A complete, valid plan payload. Each use of `with` changes one field, so the error can only
    // come from that field.
    auto const plan = json({{"accessToken", m_token}, {"platform", "p"}, {"productName", "n"}, {"sellingPoints", "s"},
        {"productImagePath", picture("product.png")}, {"candidates", json::array()}});
    auto with = [&plan](std::string_view key, json value) {
        auto changed = plan;
        changed[std::string(key)] = std::move(value);
        return changed;
    };
    // Valid except for the index: `1.0` is a whole number but is written with a fraction, and the
    // reader refuses it for an i32 instead of converting it.
    auto const screen = json({{"accessToken", m_token}, {"platform", "p"}, {"productName", "n"}, {"sellingPoints", "s"},
        {"productImagePath", picture("product.png")}, {"extraProductImagePaths", json::array()}, {"referenceImagePaths", json::array()},
        {"unifiedDesignSnapshot", ""}, {"targetScreenIndex", 1.0}, {"screenOrder", json::array()}, {"screenPrompts", json::array()}});
    std::string const refused = "error: invalid args `payload` for command ";
    struct Case {
        std::string_view command;
        std::string payload;
        std::string error;
    };
    // The cases cover missing fields, wrong types, ranges and array lengths. 4294967296 is 2^32,
    // one more than a u32 can hold. For arrays the message names the struct and its full length:
    // eight elements are too few for the set-prompts payload of 15, although nine pass in the form
    // test. The detail screen plan reports `PlanMainImageTypesPayload`, so the wording must stay
    // tied to that shared struct name.
    Case const cases[] = {
        {"analyze_product_image", "{}", refused + "`analyze_product_image`: missing field `accessToken`"},
        {"analyze_product_image", R"({"accessToken":"t","imagePath":"a\u0000b"})",
            refused + R"(`analyze_product_image`: invalid value: string "a\0b", expected a path without a NUL byte)"},
        {"analyze_product_image", R"(["t"])",
            refused + "`analyze_product_image`: invalid length 1, expected struct AnalyzeProductImagePayload with 3 elements"},
        {"analyze_product_image", R"(["t","a","en","x"])",
            refused + "`analyze_product_image`: invalid length 4, expected fewer elements in array"},
        {"plan_main_image_types", R"({"accessToken":"t","platform":"p"})",
            refused + "`plan_main_image_types`: missing field `productName`"},
        {"plan_main_image_types", with("planCount", -1).dump(),
            refused + "`plan_main_image_types`: invalid value: integer `-1`, expected u32"},
        {"plan_main_image_types", with("planCount", 4294967296).dump(),
            refused + "`plan_main_image_types`: invalid value: integer `4294967296`, expected u32"},
        {"plan_main_image_types", with("planCount", 1.5).dump(),
            refused + "`plan_main_image_types`: invalid type: floating point `1.5`, expected u32"},
        {"plan_detail_image_screens", json::array({"t", "p", "n", "s", "", json::array(), nullptr}).dump(),
            refused + "`plan_detail_image_screens`: invalid length 7, expected struct PlanMainImageTypesPayload with 8 elements"},
        {"generate_detail_screen_prompt", screen.dump(),
            refused + "`generate_detail_screen_prompt`: invalid type: floating point `1.0`, expected i32"},
        {"generate_product_set_prompts", json::array({"t", "p", "n", "s", "", json::array(), json::array(), json::array()}).dump(),
            refused
                + "`generate_product_set_prompts`: invalid length 8, expected struct GenerateProductSetPromptsPayload with 15 elements"},
        {"generate_product_scene_prompt", R"(7)",
            refused + "`generate_product_scene_prompt`: invalid type: integer `7`, expected struct GenerateProductScenePromptPayload"},
    };
    for (auto const& each : cases) {
        auto const answer = testing::call_command(*m_dispatcher, each.command, R"({"payload":)" + each.payload + "}");
        ASSERT_FALSE(answer.has_value()) << each.command << " " << each.payload;
        EXPECT_EQ("error: " + answer.error(), each.error);
    }
    // Several payloads name an existing picture and a valid token, so an empty record list shows
    // that the refusal came before the request.
    EXPECT_TRUE(received().empty());
}

TEST_F(AnalysisTest, the_picture_lists_look_at_their_first_entries_only_and_skip_what_names_no_file)
{
    // Five entries in each list go past both limits. Of the extra pictures the first three count:
    // the empty one and the missing one use up places, leaving only `extra.jpeg`. Of the
    // references the first four count, repeats included, so `base` is never reached.
    auto const payload = json({{"accessToken", m_token}, {"platform", "p"}, {"productName", "n"}, {"sellingPoints", "s"},
        {"productImagePath", picture("product.png")},
        {"extraProductImagePaths", {"", picture("extra.jpeg"), picture("missing.png"), picture("scene.WEBP"), picture("ref.GIF")}},
        {"referenceImagePaths", {picture("ref.GIF"), picture("ref.GIF"), picture("ref.GIF"), picture("ref.GIF"), picture("base")}},
        {"mainImageTypes", json::array()}, {"detailImageTypes", json::array()}});
    // The first six characters of a successful answer are `{"main`; an error text would begin with
    // `error:`. Stopping here keeps back() below from reading an empty list.
    ASSERT_EQ(call("generate_product_set_prompts", payload).substr(0, 6), "{\"main");
    std::vector<std::string> files;
    for (auto const& part : parts_of(received().back()))
        if (!part.content_type.empty())
            files.push_back(part.name + ":" + part.file_or_text);
    EXPECT_EQ(files,
        (std::vector<std::string> {"productImage:product.png", "extraProductImage:extra.jpeg", "referenceImage:ref.GIF",
            "referenceImage:ref.GIF", "referenceImage:ref.GIF", "referenceImage:ref.GIF"}));

    // An existing file that cannot be read fails the call, before any traffic.
    auto unreadable = payload;
    auto const link = m_folder.path() / "pictures/mem.png";
    // Opening this link works, but a read at offset zero fails because that address is not mapped
    // in the process. This gives a read error that does not depend on file permissions, so it also
    // holds when the tests run as root. It needs Linux.
    std::filesystem::create_symlink("/proc/self/mem", link);
    unreadable["extraProductImagePaths"] = {link.string()};
    EXPECT_EQ(call("generate_product_set_prompts", unreadable), "error: failed to read extra product image file: Input/output error");
    unreadable["extraProductImagePaths"] = json::array();
    // The extra list is emptied first; otherwise its error would be reported and the reference
    // list would not be reached.
    unreadable["referenceImagePaths"] = {link.string()};
    EXPECT_EQ(call("generate_product_set_prompts", unreadable), "error: failed to read reference image file: Input/output error");
    // The reference list still holds the unreadable link, yet the product picture's error is
    // expected: the product picture is read first. Unlike list entries, a missing product picture
    // is an error here, not a skip.
    unreadable["productImagePath"] = picture("missing.png");
    EXPECT_EQ(call("generate_product_set_prompts", unreadable), "error: failed to read product image file: No such file or directory");
    // This command does not trim its paths, so the trailing space names a file that does not
    // exist. The scene path is wrong as well, which pins down that the base picture is read first.
    EXPECT_EQ(call("generate_product_scene_prompt",
                  {{"accessToken", m_token}, {"baseImagePath", picture("base") + " "}, {"sceneImagePath", m_folder.path().string()}}),
        "error: failed to read base image file: No such file or directory");
    EXPECT_EQ(call("generate_product_scene_prompt",
                  {{"accessToken", m_token}, {"baseImagePath", picture("base")}, {"sceneImagePath", m_folder.path().string()}}),
        "error: failed to read scene image file: Is a directory");
    // A single picture path has no URL handling: the address is opened as a local path and is not
    // found.
    EXPECT_EQ(call("analyze_product_image", {{"accessToken", m_token}, {"imagePath", "https://cdn.example/a.png"}}),
        "error: failed to read image file: No such file or directory");
    // The one record belongs to the successful call at the top; none of the failing calls reached
    // the service.
    EXPECT_EQ(received().size(), 1u);
}

TEST_F(AnalysisTest, input_files_that_are_not_regular_or_over_the_limit_are_refused_before_they_are_read)
{
    auto const fifo = m_folder.path() / "pictures/fifo.png";
    // Opening a FIFO for reading blocks until a writer appears, so code that opened the path
    // without looking at its type would hang here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto const oversize = m_folder.path() / "pictures/huge.mp4";
    write_file(oversize, "");
    // Growing an empty file sets its size without writing the content, so on file systems with
    // sparse files the test needs next to no disk space. One byte over the limit is the smallest
    // size that must be refused.
    std::filesystem::resize_file(oversize, cloud::kMaxAnalysisFileBytes + 1);
    auto const over_limit
        = fmt::format(fmt::runtime(infra::kFileOverLimit), cloud::kMaxAnalysisFileBytes + 1, cloud::kMaxAnalysisFileBytes);
    struct Case {
        std::string path;
        std::string detail;
    };
    Case const cases[] = {
        {fifo.string(), std::string(infra::kNotARegularFile)},
        {"/dev/null", std::string(infra::kNotARegularFile)},
        {oversize.string(), over_limit},
    };
    // The answer of a call; a reader left waiting on the FIFO is let go, so
    // that a failure ends the run.
    auto answer = [&](std::string_view command, json const& payload) {
        // The call runs on a second thread so that this one can watch for a hang. The captured
        // references stay valid because get() waits for the call before the lambda returns.
        auto result = std::async(std::launch::async, [&] { return call(command, payload); });
        while (result.wait_for(std::chrono::milliseconds(100)) == std::future_status::timeout) {
            // A non-blocking open for writing fails at once when nobody reads the FIFO. When it
            // succeeds, a blocked reader wakes, and the close gives it end of file, so the call
            // can return with a wrong answer that the check reports.
            int const writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        return result.get();
    };
    for (auto const& [path, detail] : cases) {
        SCOPED_TRACE(path);
        // Both the picture and the video command are tried with each path, since each has its own
        // wording in front of the same detail.
        EXPECT_EQ(answer("analyze_product_image", {{"accessToken", m_token}, {"imagePath", path}}),
            "error: failed to read image file: " + detail);
        EXPECT_EQ(answer("generate_video_product_replace_storyboard_script",
                      {{"accessToken", m_token}, {"referenceVideoPath", path}, {"durationSeconds", 5}, {"replaceSubjectName", "mug"}}),
            "error: failed to read reference video file: " + detail);
    }
    EXPECT_TRUE(received().empty());
}

// The frame's exchange against scripted replies.
class AnalysisFrameTest : public AnalysisTest {
protected:
    // Reduces the reply to the product name or the error text, so one comparison checks either
    // outcome. No language is passed, and the picture is the same each time, which leaves the URL,
    // the token and the scripted reply as the only variables.
    std::string analyze(std::string const& base_url, std::string_view token)
    {
        auto const reply = cloud::analyze_product_image_async(base_url, token, picture("product.png"), std::nullopt);
        return reply ? reply->product_name : "error: " + reply.error().message;
    }

    // Takes the spec by value because it fills in the path. A path that is already set is kept,
    // which the set-prompts case uses to script another endpoint.
    void script(json spec)
    {
        spec["path"] = spec.value("path", "/api/analysis/product-image");
        m_cloud.script(spec);
    }
};

TEST_F(AnalysisFrameTest, trailing_slashes_of_the_base_url_are_dropped)
{
    // The suffixes cover none, one and several slashes. The record count afterwards shows that all
    // three requests reached the endpoint.
    for (auto const* slashes : {"", "/", "///"})
        EXPECT_EQ(analyze(m_cloud.api_base_url() + slashes, m_token), "Insulated steel travel mug") << slashes;
    EXPECT_EQ(received().size(), 3u);
}

TEST_F(AnalysisFrameTest, failures_before_the_status_are_send_failures_and_after_it_read_failures)
{
    auto const base = m_cloud.api_base_url();
    // The connection closes without a status line, so the failure carries the sending text. The
    // call streamed after the check runs only if the check fails.
    script({{"close", true}});
    EXPECT_TRUE(analyze(base, m_token).starts_with("error: failed to analyze product image: ")) << analyze(base, m_token);

    script({{"delayMs", 3000}});
    // A copy of the endpoint with a shorter timeout: the fake waits 3000 ms and the client gives
    // up after 1 s. The endpoint's own timeout stays untouched for the other tests.
    auto endpoint = cloud::analysis_endpoints::kProductImage;
    endpoint.timeout = std::chrono::seconds(1);
    infra::http::MultipartForm form;
    form.add_text("platform", "taobao");
    auto const slow = cloud::exchange_analysis_form(endpoint, base, m_token, form);
    ASSERT_FALSE(slow.has_value());
    EXPECT_TRUE(slow.error().message.starts_with("failed to analyze product image: ")) << slow.error().message;

    // The status arrives, then the body ends after 2000 of 5000 bytes, so the error moves from
    // sending to reading.
    script({{"status", 200}, {"body", std::string(5000, 'x')}, {"truncateAt", 2000}});
    EXPECT_TRUE(analyze(base, m_token).starts_with("error: failed to read analysis response body: ")) << analyze(base, m_token);

    // An unusable base URL counts as a sending failure as well, so callers get one wording for
    // everything before the status.
    EXPECT_TRUE(analyze("not a url", m_token).starts_with("error: failed to analyze product image: "));
}

TEST_F(AnalysisFrameTest, a_reply_over_the_limit_stops_the_transfer_counting_decoded_bytes)
{
    auto const base = m_cloud.api_base_url();
    auto const mebibyte = std::string(std::size_t {1} << 20, 'x');
    auto const over_limit = "error: failed to read analysis response body: "
        + fmt::format(fmt::runtime(cloud::kAnalysisReplyOverLimit), cloud::kMaxAnalysisReplyBytes);
    // The repeat counts below assume a limit of 8 MiB. If the constant changes, this stops the
    // test before those counts lose their meaning.
    ASSERT_EQ(cloud::kMaxAnalysisReplyBytes, 8 * mebibyte.size());
    // 9 MiB as sent; 64 MiB from a gzip stream of about 64 KiB.
    script({{"status", 200}, {"body", mebibyte}, {"repeat", 9}});
    EXPECT_EQ(analyze(base, m_token), over_limit);
    // The compressed stream is far below the limit, so only a count of the unpacked bytes can
    // refuse it.
    script({{"status", 200}, {"body", mebibyte}, {"repeat", 64}, {"gzip", true}});
    EXPECT_EQ(analyze(base, m_token), over_limit);

    // Exactly 8 MiB is still accepted. The body is no JSON, so the error comes from the parser,
    // which shows that the transfer was completed.
    script({{"status", 200}, {"body", mebibyte}, {"repeat", 8}});
    auto const at_limit = analyze(base, m_token);
    EXPECT_TRUE(at_limit.starts_with("error: failed to parse analysis response: ")) << at_limit.substr(0, 200);
    // A small compressed reply is unpacked and parsed normally, so the refusal above is due to
    // size and not to gzip.
    script({{"status", 200}, {"body", R"({"productName":"zipped","sellingPoints":"s"})"}, {"gzip", true}});
    EXPECT_EQ(analyze(base, m_token), "zipped");
}

TEST_F(AnalysisFrameTest, quoted_bodies_are_cut_by_characters)
{
    auto const base = m_cloud.api_base_url();
    auto repeat = [](std::string_view unit, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += unit;
        return text;
    };
    // The first character takes three bytes in UTF-8; the second takes four, and two units in
    // UTF-16. Together they tell a cut by characters from one by bytes or by UTF-16 units.
    for (auto const unit : {std::string_view("字"), std::string_view("😀")}) {
        auto const body = repeat(unit, 500) + repeat("b", 3000);
        script({{"status", 500}, {"body", body}});
        // A failed status quotes 1200 characters: the 500 wide ones and then 700 of the 3000
        // letters. Counted in bytes, 1200 would end after 400 of the three-byte characters.
        EXPECT_EQ(analyze(base, m_token), "error: cloud analysis failed (500): " + repeat(unit, 500) + repeat("b", 700));

        script({{"status", 200}, {"body", repeat(unit, 300)}});
        auto const parsed = analyze(base, m_token);
        EXPECT_TRUE(parsed.starts_with("error: failed to parse analysis response: ")) << parsed;
        // A parse failure quotes less, 240 of the 300 characters here, and the cut leaves no
        // broken character at the end.
        EXPECT_TRUE(parsed.ends_with("; body=" + repeat(unit, 240))) << parsed;

        script({{"path", "/api/analysis/product-set-prompts-multipart"}, {"status", 200}, {"body", repeat(unit, 500)}});
        auto const long_cut = call("generate_product_set_prompts",
            {{"accessToken", m_token}, {"platform", "p"}, {"productName", "n"}, {"sellingPoints", "s"},
                {"productImagePath", picture("product.png")}, {"extraProductImagePaths", json::array()},
                {"referenceImagePaths", json::array()}, {"mainImageTypes", json::array()}, {"detailImageTypes", json::array()}});
        EXPECT_TRUE(long_cut.starts_with("error: failed to parse product set prompts response: ")) << long_cut;
        // The set-prompts parser has its own, longer limit: 400 of the 500 characters are quoted.
        EXPECT_TRUE(long_cut.ends_with("; body=" + repeat(unit, 400))) << long_cut;
    }
    script({{"status", 200}, {"body", ""}});
    EXPECT_TRUE(analyze(base, m_token).ends_with("body=")) << analyze(base, m_token);
    // A 204 counts as success by its status, so the missing body surfaces as a parse error and not
    // as a failed analysis.
    script({{"status", 204}});
    EXPECT_TRUE(analyze(base, m_token).starts_with("error: failed to parse analysis response: ")) << analyze(base, m_token);
    script({{"status", 404}, {"body", "gone"}});
    EXPECT_EQ(analyze(base, m_token), "error: cloud analysis failed (404): gone");
    script({{"status", 200}, {"json", {{"productName", "n"}}}});
    // Column 20 is the closing brace: the missing field is only known once the object ends. The
    // space after the colon comes from the fake's JSON writer and counts as a column.
    EXPECT_EQ(analyze(base, m_token),
        R"(error: failed to parse analysis response: missing field `sellingPoints` at line 1 column 20; body={"productName": "n"})");
    script({{"status", 200}, {"body", R"({"productName":"a","productName":"b","sellingPoints":"s"})"}});
    // Column 32 is the closing quote of the second key, so a repeated field is refused as soon as
    // its name is read; neither value wins.
    EXPECT_EQ(analyze(base, m_token),
        R"(error: failed to parse analysis response: duplicate field `productName` at line 1 column 32; body={"productName":"a","productName":"b","sellingPoints":"s"})");
    // A reply may also be an array with the fields by position: product name first, then selling
    // points.
    script({{"status", 200}, {"json", {"n", "points"}}});
    EXPECT_EQ(analyze(base, m_token), "n");
}

TEST_F(AnalysisFrameTest, the_token_is_sent_as_given_but_never_quoted_and_a_broken_header_line_is_refused)
{
    auto const base = m_cloud.api_base_url();
    // An empty token is still sent; the service refuses it.
    EXPECT_TRUE(analyze(base, "").starts_with("error: cloud analysis failed (401): ")) << analyze(base, "");

    // Line breaks, NUL and DEL would damage or split the header line, so these tokens are refused
    // locally. The explicit length 3 keeps the NUL inside the view; without it the text would end
    // after `a`.
    for (auto const token :
        {std::string_view("abc\r\nX-Admin: 1"), std::string_view("abc\ndef"), std::string_view("a\0b", 3), std::string_view("del\x7f")})
        EXPECT_EQ(analyze(base, token), "error: failed to analyze product image: the access token is not a valid header value");
    // Holds after the 401 as well: the fake does not list a request whose token it refused.
    EXPECT_TRUE(received().empty());

    // The service echoes the token twice, so replacing just the first occurrence would fail this
    // check.
    script({{"status", 500}, {"body", "bad token " + m_token + " was " + m_token}});
    EXPECT_EQ(analyze(base, m_token), "error: cloud analysis failed (500): bad token [access token] was [access token]");
    // Valid JSON without the required fields, so the error quotes the body. The token sits in a
    // key here, which shows that the replacement also covers the parse error path.
    script({{"status", 200}, {"body", "{\"" + m_token + "\": 1}"}});
    auto const parsed = analyze(base, m_token);
    EXPECT_EQ(parsed.find(m_token), std::string::npos) << parsed;
    EXPECT_NE(parsed.find("[access token]"), std::string::npos) << parsed;
}

TEST(ProductSetPromptsReply, any_json_is_read_leniently_camel_case_first)
{
    struct Case {
        std::string_view body;
        std::string result;
    };
    // A camel-case key wins by being present, even when its value is unusable: `detailPrompt` set
    // to null gives an empty text and `detail_prompt` is ignored. Map and list entries that are
    // not strings are dropped one by one, so `["1",2,"3"]` becomes `["1","3"]`. Texts are not
    // trimmed. A body that is no object yields all defaults instead of an error.
    Case const cases[] = {
        {R"({"mainPrompts":{"a":"x","b":2},"detail_prompt":"d"})",
            R"({"mainPrompts":{"a":"x"},"detailPrompt":"d","detailUnifiedDesign":"","detailScreenPrompts":[]})"},
        {R"({"detailPrompt":null,"detail_prompt":"d"})",
            R"({"mainPrompts":{},"detailPrompt":"","detailUnifiedDesign":"","detailScreenPrompts":[]})"},
        {R"({"main_prompts":{"a":"x"},"detail_unified_design":" u ","detailScreenPrompts":["1",2,"3"]})",
            R"({"mainPrompts":{},"detailPrompt":"","detailUnifiedDesign":" u ","detailScreenPrompts":["1","3"]})"},
        {R"({"detailScreenPrompts":"x","detail_screen_prompts":["y"]})",
            R"({"mainPrompts":{},"detailPrompt":"","detailUnifiedDesign":"","detailScreenPrompts":[]})"},
        {R"(["a"])", R"({"mainPrompts":{},"detailPrompt":"","detailUnifiedDesign":"","detailScreenPrompts":[]})"},
        {R"("text")", R"({"mainPrompts":{},"detailPrompt":"","detailUnifiedDesign":"","detailScreenPrompts":[]})"},
    };
    for (auto const& [body, result] : cases) {
        auto const reply = cloud::parse_product_set_prompts_response(body);
        ASSERT_TRUE(reply.has_value()) << body;
        EXPECT_EQ(core::json_table::write_json(*reply).dump(), result) << body;
    }
    // Text that is not JSON at all is the case that fails, and the short body is quoted in full.
    auto const broken = cloud::parse_product_set_prompts_response("not json");
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().message.starts_with("failed to parse product set prompts response: "));
    EXPECT_TRUE(broken.error().message.ends_with("; body=not json"));
}

TEST_F(AnalysisTest, cloud_ocr_reloads_the_configuration_refuses_a_blank_token_and_answers_the_local_record)
{
    namespace ocr = core::ocr;
    // The function is given the database path; the configuration it reads is the one the fixture
    // wrote to the same `.local` folder.
    auto const database = m_folder.path() / ".local/app.db";
    auto run = [&database](std::string token, std::string image) {
        auto const answer = ocr::read_text_in_cloud(database, token, image);
        return answer ? answer->to_json().dump() : "error: " + answer.error().message;
    };
    // Token and path are both padded with spaces; the record below shows the bare token and file
    // name, so both are trimmed before use.
    EXPECT_EQ(run(" " + m_token + " ", " " + picture("product.png") + " "),
        R"({"texts":["Insulated mug","500 ml"],"regions":[{"quad":[[10.0,10.0],[200.0,10.0],[200.0,40.0],[10.0,40.0]]},{"quad":[[10.0,50.0],[200.0,50.0],[200.0,80.0],[10.0,80.0]]}]})");
    auto const records = received();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].at("path"), "/api/ocr/workspace");
    EXPECT_EQ(records[0].at("authorization"), "Bearer " + m_token);
    EXPECT_EQ(parts_of(records[0]), (std::vector<Part> {file("image", "product.png", "image/png")}));

    // A blank token is refused with a request to sign in. The next two calls use a valid token, so
    // they reach the picture check, where a blank path and a folder give the same message.
    EXPECT_EQ(run(" \t", picture("product.png")), "error: 请先登录后再使用云端文字识别。");
    EXPECT_EQ(run(m_token, "  "), "error: 源图片不存在或不可读取。");
    EXPECT_EQ(run(m_token, m_folder.path().string()), "error: 源图片不存在或不可读取。");
    // Without `texts` the reply is refused, although an empty `regions` list is present. Column 15
    // is the closing brace.
    m_cloud.script({{"path", "/api/ocr/workspace"}, {"status", 200}, {"json", {{"regions", json::array()}}}});
    EXPECT_EQ(run(m_token, picture("product.png")),
        R"(error: failed to parse workspace ocr response: missing field `texts` at line 1 column 15; body={"regions": []})");
    // Still one record: the three refusals sent nothing, and a reply that was scripted does not
    // enter this list.
    EXPECT_EQ(received().size(), 1u);

    // The configuration is read on every call.
    write_file(m_folder.path() / ".local/app_config.json", "{broken");
    EXPECT_TRUE(run(m_token, picture("product.png")).starts_with("error: failed to parse app config: ")) << run(m_token, "x");
}

TEST_F(AnalysisTest, an_analysis_waiting_for_its_reply_ends_at_the_application_stop)
{
    // Ten minutes, far longer than the stop should take, so the call cannot end because the reply
    // arrived.
    m_cloud.script({{"path", "/api/analysis/product-image"}, {"delayMs", 600'000}});
    // Has to start before the call, which blocks this thread. It waits until the fake has seen the
    // request, so the stop hits a transfer under way and not one that has yet to begin. It watches
    // requests() because scripted exchanges are absent from received().
    std::jthread requester([&] {
        if (testing::wait_until([&] { return !m_cloud.requests().empty(); }, std::chrono::seconds(60)))
            m_state->background_jobs().commands.request_stop();
    });
    EXPECT_EQ(call("analyze_product_image", {{"accessToken", m_token}, {"imagePath", picture("product.png")}}),
        "error: failed to analyze product image: transfer stopped: the application is shutting down");
}

TEST_F(AnalysisTest, cloud_ocr_ends_at_the_application_stop_while_it_waits_for_the_reply)
{
    namespace ocr = core::ocr;
    m_cloud.script({{"path", "/api/ocr/workspace"}, {"delayMs", 600'000}});
    // Declared before the thread that uses it, so it is destroyed only after that thread has been
    // joined. Here the stop travels through a token passed to the function and not through the
    // application state.
    std::stop_source stop;
    std::jthread requester([&] {
        if (testing::wait_until([&] { return !m_cloud.requests().empty(); }, std::chrono::seconds(60)))
            stop.request_stop();
    });
    auto const answer = ocr::read_text_in_cloud(m_folder.path() / ".local/app.db", m_token, picture("product.png"), stop.get_token());
    ASSERT_FALSE(answer);
    // The ending matches that of the stopped command above; only the text in front names the
    // operation.
    EXPECT_EQ(answer.error().message, "failed to request cloud workspace ocr: transfer stopped: the application is shutting down");
}

} // namespace
} // namespace velmora
