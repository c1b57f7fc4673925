/*
 * Checks the cloud task client end to end against a fake service, then its record reader and the
 * media type helpers on plain values. A client test submits a task as JSON or multipart, and
 * compares the returned record with what the fake logged or stored. Replies are bent beforehand,
 * either by a scripted answer for one path or through the fake's control routes, so that setup has
 * to come before the call under test. Much of the attention goes to failures: which operation an
 * error names, and when a failed submission is followed by a lookup.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "infra/cloud_api/cloud_api_texts.h"
#include "infra/cloud_api/media_mime.h"
#include "infra/cloud_api/task_client.h"
#include "infra/db/db_test_support.h"
#include "support/cloud_fake.h"
#include "support/temp_dir.h"

namespace velmora::infra::cloud_api {
namespace {

using velmora::testing::CloudFake;
using velmora::testing::TempDir;
using velmora::testing::write_file;
using velmora::testing::db::is_ok;
namespace http = infra::http;

class CloudTaskClient : public ::testing::Test {
protected:
    config::AppConfig config(std::string base) const
    {
        auto config = config::AppConfig::defaults();
        config.cloud_api_base_url = std::move(base);
        return config;
    }
    config::AppConfig config() const { return config(m_cloud.api_base_url()); }
    // Reads what the fake kept after parsing a submission, whereas api_requests shows what went
    // over the wire.
    nlohmann::json stored_tasks() const { return m_cloud.control(http::HttpMethod::Get, "/__control/tasks", nullptr); }
    nlohmann::json api_requests() const
    {
        // Keeps only paths under /api/, so that counts and back() speak of the client's calls
        // whatever else the log holds.
        nlohmann::json api = nlohmann::json::array();
        for (auto const& request : m_cloud.requests()) {
            if (request["path"].get<std::string>().starts_with("/api/"))
                api.push_back(request);
        }
        return api;
    }

    CloudFake m_cloud;
    // Must stay declared after m_cloud: members are initialised in declaration order, and the
    // token is issued by the fake.
    std::string m_token = m_cloud.issue_access_token();
    TempDir m_folder;
};

TEST_F(CloudTaskClient, json_submission_sends_bearer_and_body_to_the_trimmed_base)
{
    // Both bases must lead to the same /api/tasks path, so three trailing slashes are dropped, not
    // just one.
    for (auto const& base : {m_cloud.api_base_url(), m_cloud.api_base_url() + "///"}) {
        auto const record = create_task(config(base), m_token, "cloud.main_image", "task-1", {{"prompt", "白底"}});
        ASSERT_TRUE(is_ok(record));
        EXPECT_EQ(record->status, "queued");
        EXPECT_EQ(record->client_task_id, "task-1");
        EXPECT_FALSE(record->output.has_value());
    }
    auto const requests = api_requests();
    ASSERT_EQ(requests.size(), 2u);
    for (auto const& request : requests) {
        EXPECT_EQ(request["path"], "/api/tasks");
        EXPECT_EQ(request["headers"]["authorization"], "Bearer " + m_token);
        // Comparing the whole body also catches an extra field, for instance a locale or a null
        // that should have been left out.
        EXPECT_EQ(request["json"],
            (nlohmann::json {{"productType", "cloud.main_image"}, {"clientTaskId", "task-1"}, {"input", {{"prompt", "白底"}}}}));
        EXPECT_FALSE(request["headers"].contains("x-locale"));
    }
}

TEST_F(CloudTaskClient, multipart_parts_come_in_order_with_names_and_types)
{
    // The upper-case endings are deliberate: types are matched without regard to case, while the
    // file name is sent as it is.
    auto const main = m_folder / "clip.MOV";
    auto const reference = m_folder / "photo.JPEG";
    write_file(main, "movie");
    write_file(reference, "jpeg");
    MultipartFiles files {.image = main, .reference_image = reference, .reference_video = std::nullopt, .extra_product_images = {}};
    // The names are out of alphabetical order to show that the extra images keep the order given.
    // The one without an ending falls back to image/png.
    for (auto const* name : {"b.webp", "a.png", "noext"}) {
        write_file(m_folder / name, name);
        files.extra_product_images.push_back(m_folder / name);
    }
    ASSERT_TRUE(is_ok(create_task_multipart(config(), m_token, "cloud.image_free_edit", "task-2", {{"k", 1}}, files)));

    auto const parts = stored_tasks().at(0)["parts"];
    struct Expected {
        char const* name;
        nlohmann::json file_name;
        nlohmann::json content_type;
    };
    // Text parts carry neither a file name nor a content type, hence the nulls. The order of the
    // rows is part of the check.
    Expected const expected[] = {
        {"productType", nullptr, nullptr},
        {"input", nullptr, nullptr},
        {"clientTaskId", nullptr, nullptr},
        {"image", "clip.MOV", "video/quicktime"},
        {"referenceImage", "photo.JPEG", "image/jpeg"},
        {"extraProductImage", "b.webp", "image/webp"},
        {"extraProductImage", "a.png", "image/png"},
        {"extraProductImage", "noext", "image/png"},
    };
    // Stops the test on a different count, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(parts.size(), std::size(expected));
    for (std::size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i]["name"], expected[i].name);
        EXPECT_EQ(parts[i]["fileName"], expected[i].file_name);
        EXPECT_EQ(parts[i]["contentType"], expected[i].content_type);
    }
    // The input travels as JSON text inside its part, not as a nested structure.
    EXPECT_EQ(parts[1]["text"], R"({"k":1})");
    EXPECT_EQ(parts[2]["text"], "task-2");
    EXPECT_EQ(api_requests().at(0)["headers"]["authorization"], "Bearer " + m_token);
}

TEST_F(CloudTaskClient, multipart_without_files_sends_the_three_text_parts)
{
    ASSERT_TRUE(is_ok(create_task_multipart(config(), m_token, "cloud.model_generate", "task-3", nlohmann::json::object(), {})));
    auto const parts = stored_tasks().at(0)["parts"];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]["name"], "productType");
}

TEST_F(CloudTaskClient, multipart_reports_an_unreadable_file)
{
    // Files are read before anything is sent. A missing one therefore gives an error naming its
    // role, and the log stays empty.
    MultipartFiles const files {.image = std::nullopt, .reference_image = m_folder / "missing.png"};
    auto const record = create_task_multipart(config(), m_token, "p", "task-4", nlohmann::json::object(), files);
    ASSERT_FALSE(record);
    EXPECT_TRUE(record.error().message.starts_with("failed to read reference image file: ")) << record.error().message;
    EXPECT_TRUE(api_requests().empty());
}

TEST_F(CloudTaskClient, lost_multipart_reply_is_recovered_by_client_task_id)
{
    // The fake stores the task but answers 504 in place of the record, as a gateway does when it
    // gives up on a slow service.
    m_cloud.control(http::HttpMethod::Post, "/__control/tasks/lose-replies", {{{"status", 504}, {"body", "Gateway Timeout"}}});
    auto const record = create_task_multipart(config(), m_token, "cloud.scene_generate", "task-5", nlohmann::json::object(), {});
    ASSERT_TRUE(is_ok(record));
    // Equal ids show that the lookup found the task already stored. Submitting again could have
    // created a second one.
    EXPECT_EQ(record->id, stored_tasks().at(0)["id"]);

    auto const requests = api_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1]["path"], "/api/tasks/lookup/by-client-task-id/task-5");
    EXPECT_EQ(requests[1]["headers"]["authorization"], "Bearer " + m_token);
}

TEST_F(CloudTaskClient, failed_multipart_status_keeps_its_own_text)
{
    struct Case {
        int status;
        std::string body;
        bool looks_up;
    };
    Case const cases[] = {
        // No fragment: no lookup; the body is cut at 1200 characters.
        {400, std::string(1195, 'a') + "商品图片很好", false},
        // A fragment, but the service does not know the task (404).
        {502, "upstream connection reset", true},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.status);
        // The log grows over both cases, so each one counts from where the last ended.
        auto const before = api_requests().size();
        m_cloud.script({{"method", "POST"}, {"path", "/api/tasks/multipart"}, {"status", test_case.status}, {"body", test_case.body}});
        auto const record = create_task_multipart(config(), m_token, "p", "unknown-task", nlohmann::json::object(), {});
        ASSERT_FALSE(record);
        // The 400 body has 1195 + 6 = 1201 characters, so just the last one is lost. Counting
        // bytes would go wrong here: at three bytes each, byte 1200 falls inside the second
        // Chinese character.
        auto const cut = test_case.status == 400 ? std::string(1195, 'a') + "商品图片很" : test_case.body;
        EXPECT_EQ(record.error().message, fmt::format(fmt::runtime(kMultipartStatusFailed), test_case.status, cut));
        // Two requests are the submission and its lookup; one means the failure was returned
        // straight away.
        EXPECT_EQ(api_requests().size() - before, test_case.looks_up ? 2u : 1u);
    }
}

TEST_F(CloudTaskClient, refused_connection_tries_the_lookup_and_returns_the_submission_failure)
{
    // No server is expected on this port, so a lookup cannot succeed either. The caller must still
    // get the submission's error, not the lookup's.
    auto const closed = config("http://127.0.0.1:9/api");
    auto const record = create_task_multipart(closed, m_token, "p", "task-6", nlohmann::json::object(), {});
    ASSERT_FALSE(record);
    EXPECT_TRUE(record.error().message.starts_with("failed to create cloud task (multipart): ")) << record.error().message;
}

TEST_F(CloudTaskClient, poll_and_query_follow_the_scripted_statuses)
{
    // The plan moves on with each look at the task: the poll after creation sees running, and the
    // query after that sees failed. Adding or swapping a call changes the expected statuses.
    m_cloud.control(http::HttpMethod::Put, "/__control/tasks/plans",
        {{"*", {{"statuses", {"queued", "running", "failed"}}, {"errorMessage", "provider refused"}}}});
    auto const created = create_task(config(), m_token, "p", "task-7", nlohmann::json::object());
    ASSERT_TRUE(is_ok(created));

    auto const polled = get_task(config(), m_token, created->id);
    ASSERT_TRUE(is_ok(polled));
    EXPECT_EQ(polled->status, "running");
    // An id the service does not know is still sent, but simply has no record in the answer: two
    // asked for, one returned, no error.
    auto const queried = query_tasks(config(), m_token, {created->id, "ct-unknown"});
    ASSERT_TRUE(is_ok(queried));
    ASSERT_EQ(queried->size(), 1u);
    EXPECT_EQ(queried->at(0).status, "failed");
    EXPECT_EQ(queried->at(0).error_message, "provider refused");
    EXPECT_EQ(api_requests().back()["json"], (nlohmann::json {{"taskIds", {created->id, "ct-unknown"}}}));

    // An empty list is not short-cut: a request goes out, and its body holds an empty array rather
    // than null.
    auto const empty = query_tasks(config(), m_token, {});
    ASSERT_TRUE(is_ok(empty));
    EXPECT_EQ(api_requests().back()["body"], R"({"taskIds":[]})");
}

TEST_F(CloudTaskClient, unreadable_records_and_error_statuses_give_the_operation_texts)
{
    // Valid JSON with status 200 is still refused when a required field is absent, and the error
    // names the field.
    auto const record_without_provider = R"({"id":"x","providerTaskId":"p","status":"running"})";
    m_cloud.script({{"method", "GET"}, {"path", "/api/tasks/x"}, {"status", 200}, {"body", record_without_provider}});
    auto const unreadable = get_task(config(), m_token, "x");
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().message.starts_with("failed to parse cloud task poll response: missing field `provider`"))
        << unreadable.error().message;

    auto const unknown = get_task(config(), m_token, "nope");
    ASSERT_FALSE(unknown);
    EXPECT_TRUE(unknown.error().message.starts_with("failed to poll cloud task: ")) << unknown.error().message;
    EXPECT_NE(unknown.error().message.find("404"), std::string::npos);
    EXPECT_EQ(unknown.error().message.find(m_token), std::string::npos);

    // An object without the expected list is a parse failure, not an empty batch.
    m_cloud.script({{"method", "POST"}, {"path", "/api/tasks/query"}, {"status", 200}, {"body", "{}"}});
    auto const batch = query_tasks(config(), m_token, {"a"});
    ASSERT_FALSE(batch);
    EXPECT_TRUE(batch.error().message.starts_with("failed to parse cloud task batch response: ")) << batch.error().message;
}

TEST(CloudTaskResponseRecord, reads_null_output_as_absent_and_refuses_bad_values)
{
    struct Case {
        char const* body;
        bool readable;
    };
    // A null output and an unknown field are accepted. A fractional or negative pollAfterMs, a
    // repeated key and a numeric id each make the whole record unreadable.
    Case const cases[] = {
        {R"({"id":"a","provider":"fal","providerTaskId":"p","status":"s","output":null,"extra":[1]})", true},
        {R"({"id":"a","provider":"fal","providerTaskId":"p","status":"s","pollAfterMs":1.5})", false},
        {R"({"id":"a","provider":"fal","providerTaskId":"p","status":"s","pollAfterMs":-1})", false},
        {R"({"id":"a","provider":"fal","providerTaskId":"p","status":"s","status":"t"})", false},
        {R"({"id":1,"provider":"fal","providerTaskId":"p","status":"s"})", false},
    };
    for (auto const& test_case : cases) {
        SCOPED_TRACE(test_case.body);
        auto const record = read_cloud_task_response(test_case.body);
        EXPECT_EQ(record.has_value(), test_case.readable);
        if (record) {
            EXPECT_FALSE(record->output.has_value());
        }
    }
}

TEST(MediaMime, guesses_types_by_ending)
{
    struct Case {
        std::string_view name;
        std::string_view image;
        std::string_view main;
    };
    // The dot is required: ".gif" is a GIF, while "gif" falls back to image/png, as unlisted
    // endings such as .bmp do. Video types are known to the main file's guess alone, so clip.MOV
    // is image/png to the other one.
    Case const cases[] = {
        {"a.JPG", "image/jpeg", "image/jpeg"},
        {"photo.JPEG", "image/jpeg", "image/jpeg"},
        {"a.jpe", "image/png", "image/png"},
        {"a.bmp", "image/png", "image/png"},
        {".gif", "image/gif", "image/gif"},
        {"a.webp", "image/webp", "image/webp"},
        {"/x/clip.MOV", "image/png", "video/quicktime"},
        {"a.mp4", "image/png", "video/mp4"},
        {"a.webm", "image/png", "image/png"},
        {"gif", "image/png", "image/png"},
    };
    for (auto const& test_case : cases) {
        EXPECT_EQ(guess_image_mime(test_case.name), test_case.image) << test_case.name;
        EXPECT_EQ(guess_multipart_main_mime(test_case.name), test_case.main) << test_case.name;
    }
}

TEST(MediaMime, http_media_urls_are_trimmed_but_case_sensitive)
{
    // Trimming covers the ideographic space U+3000 as well as ASCII blanks.
    EXPECT_TRUE(is_http_media_url("  https://cdn.example.com/a.png \u3000"));
    // The scheme prefix is enough; no host is asked for.
    EXPECT_TRUE(is_http_media_url("http://"));
    EXPECT_FALSE(is_http_media_url("HTTPS://cdn.example.com/a.png"));
    EXPECT_FALSE(is_http_media_url("ftp://cdn.example.com/a.png"));
}

} // namespace
} // namespace velmora::infra::cloud_api
