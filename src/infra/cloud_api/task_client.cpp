/*
 * Creates tasks on the cloud service, by JSON or by multipart upload, and reads their state singly
 * or in bulk. The JSON calls follow one path: authorized or json_post builds the request, exchange
 * sends it and turns failures into the call's own text, and parsed does the same for decoding
 * errors. The multipart call uses a client of its own, and after a failed submission it may look
 * the task up by its client task id, because the service can have created the task although the
 * reply was lost.
 */
#include "infra/cloud_api/task_client.h"

#include <chrono>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/cloud_api/cloud_api_texts.h"
#include "infra/cloud_api/media_mime.h"
#include "infra/file_bytes.h"
#include "infra/http_client.h"
#include "infra/http_status_text.h"
#include "infra/percent_encoding.h"

namespace velmora::infra::cloud_api {

using core::app_error;
using core::AppResult;
using core::format_error;

namespace {

// Five minutes for the whole multipart exchange, uploads included.
constexpr std::chrono::seconds kMultipartTimeout {300};

// The token goes into the header exactly as given; nothing is trimmed here.
http::HttpRequest authorized(http::HttpMethod method, std::string url, std::string_view access_token)
{
    http::HttpRequest request;
    request.method = method;
    request.url = std::move(url);
    request.headers.push_back({"Authorization", bearer(access_token)});
    return request;
}

http::HttpRequest json_post(std::string url, std::string_view access_token, nlohmann::json const& body)
{
    auto request = authorized(http::HttpMethod::Post, std::move(url), access_token);
    request.headers.push_back({"Content-Type", "application/json"});
    // Compact output, with invalid UTF-8 replaced by U+FFFD. The default handler would throw, and
    // nothing on this path catches.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return request;
}

// Sends on the shared cloud client; a transport failure or an error status
// becomes `failure_format` with the client's description.
AppResult<std::string> exchange(http::HttpRequest const& request, std::string_view failure_format)
{
    auto const client = TRY(http::cloud_api_client());
    auto const response = client.send(request);
    if (!response)
        return format_error(failure_format, response.error().message);
    if (http::is_error_status(response->status))
        return format_error(failure_format, http::status_error_text(response->status, response->effective_url));
    return response->body;
}

// Passes a good record through and rewords a failed one, so the caller can tell a bad reply from a
// failed request.
template <class Record>
AppResult<Record> parsed(AppResult<Record> record, std::string_view parse_format)
{
    if (!record)
        return format_error(parse_format, record.error().message);
    return record;
}

// A path ending in a separator has an empty filename, and a name that is not valid UTF-8 cannot go
// into the form as text; both take the fallback.
std::string file_name_or(std::filesystem::path const& path, std::string_view fallback)
{
    auto name = path.filename().string();
    if (name.empty() || !core::is_valid_utf8(name))
        return std::string(fallback);
    return name;
}

// Borrows everything it refers to. The path points into the caller's MultipartFiles, which must
// outlive the part.
struct FilePart {
    std::string_view part_name;
    std::filesystem::path const* path;
    std::string_view default_name;
    std::string_view (*mime)(std::string_view);
    std::string_view read_failure;
};

AppResult<void> add_file_part(http::MultipartForm& form, FilePart const& part)
{
    auto bytes = read_file_bytes(*part.path);
    if (!bytes)
        return format_error(part.read_failure, bytes.error().message);
    auto name = file_name_or(*part.path, part.default_name);
    // The type is guessed from the name being sent, so a fallback name also decides the type. It
    // must be taken before the next line moves the name away.
    auto const mime = part.mime(name);
    form.add_file(std::string(part.part_name), std::move(name), std::move(*bytes), std::string(mime));
    return {};
}

AppResult<http::MultipartForm> build_form(
    std::string_view product_type, std::string_view client_task_id, nlohmann::json const& input, MultipartFiles const& files)
{
    http::MultipartForm form;
    std::string input_text;
    // Here dump() keeps its strict default and throws on invalid UTF-8. The catch makes that an
    // ordinary error, where json_post would replace the bytes and carry on.
    try {
        input_text = input.dump();
    } catch (nlohmann::json::exception const& error) {
        return format_error(kSerializeInputFailed, error.what());
    }
    form.add_text("productType", std::string(product_type));
    form.add_text("input", std::move(input_text));
    form.add_text("clientTaskId", std::string(client_task_id));

    // The parts are listed first and read afterwards in the same order: image, reference image,
    // reference video, extra pictures. The first unreadable file ends the build, and absent files
    // add nothing.
    std::vector<FilePart> parts;
    if (files.image)
        parts.push_back({"image", &*files.image, "image.png", guess_multipart_main_mime, kReadImageFailed});
    if (files.reference_image)
        parts.push_back({"referenceImage", &*files.reference_image, "reference.png", guess_image_mime, kReadReferenceImageFailed});
    if (files.reference_video)
        parts.push_back({"referenceVideo", &*files.reference_video, "reference.mp4", guess_multipart_main_mime, kReadReferenceVideoFailed});
    for (auto const& extra : files.extra_product_images)
        parts.push_back({"extraProductImage", &extra, "extra-product.png", guess_image_mime, kReadExtraImageFailed});
    for (auto const& part : parts)
        TRY_VOID(add_file_part(form, part));
    return form;
}

// Looks for the known fragments in the failure text and its cause together. Only the searched text
// is lowercased, so a fragment holding capital letters would not match.
bool names_a_lost_reply(std::string const& failure, std::string_view cause)
{
    auto const searched = core::ascii_lowercase(failure + std::string(cause));
    for (auto const fragment : kRecoverableFragments) {
        if (searched.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

// Drops trailing slashes so that paths can be appended with a single one: "base/api//" gives
// "base/api", and a text made up of slashes gives an empty view. The result points into the
// argument and lives no longer than it does.
std::string_view endpoint_base(std::string_view cloud_api_base_url)
{
    auto const end = cloud_api_base_url.find_last_not_of('/');
    return end == std::string_view::npos ? std::string_view() : cloud_api_base_url.substr(0, end + 1);
}

std::string bearer(std::string_view access_token) { return fmt::format("Bearer {}", access_token); }

AppResult<CloudTaskResponse> create_task(config::AppConfig const& config, std::string_view access_token, std::string_view product_type,
    std::string_view client_task_id, nlohmann::json const& input)
{
    nlohmann::json const body {{"productType", product_type}, {"clientTaskId", client_task_id}, {"input", input}};
    auto const text
        = TRY(exchange(json_post(fmt::format("{}/tasks", endpoint_base(config.cloud_api_base_url)), access_token, body), kCreateFailed));
    return parsed(read_cloud_task_response(text), kCreateParseFailed);
}

AppResult<CloudTaskResponse> create_task_multipart(config::AppConfig const& config, std::string_view access_token,
    std::string_view product_type, std::string_view client_task_id, nlohmann::json const& input, MultipartFiles const& files)
{
    // Files are read before a client is built, so a local failure cannot be mistaken for a failed
    // submission and never starts a lookup.
    auto form = TRY(build_form(product_type, client_task_id, input, files));
    http::HttpProfile profile;
    profile.total_timeout = kMultipartTimeout;
    auto const client = TRY(http::HttpClient::build(profile, http::kCloudApiClientFailure));

    auto request
        = authorized(http::HttpMethod::Post, fmt::format("{}/tasks/multipart", endpoint_base(config.cloud_api_base_url)), access_token);
    request.body = std::move(form);
    auto const response = client.send(request);
    // A transport error does not prove that the task was not created. The bare cause is passed
    // along with the worded failure so that both are searched for signs of a lost reply.
    if (!response) {
        auto const failure = fmt::format(fmt::runtime(kMultipartFailed), response.error().message);
        return try_recover_after_multipart_transport_error(
            config.cloud_api_base_url, access_token, client_task_id, failure, response.error().message);
    }
    // An unsuccessful status goes the same way, since a gateway may give up on a request the
    // service has completed. The text that decides on a lookup is built from the status and the
    // shortened body.
    if (!http::is_success_status(response->status)) {
        auto const body = core::first_characters(response->body, kMultipartBodyCharacters);
        auto const failure = fmt::format(fmt::runtime(kMultipartStatusFailed), response->status, body);
        return try_recover_after_multipart_transport_error(config.cloud_api_base_url, access_token, client_task_id, failure);
    }
    return parsed(read_cloud_task_response(response->body), kCreateParseFailed);
}

// Answers either the task found by its client task id or the submission failure word for word. It
// makes one lookup and does not resubmit, so it cannot create a second task.
AppResult<CloudTaskResponse> try_recover_after_multipart_transport_error(std::string_view base_url, std::string_view access_token,
    std::string_view client_task_id, std::string const& failure, std::string_view cause)
{
    // Failures that do not look like a lost reply are returned at once, without a request.
    if (!names_a_lost_reply(failure, cause))
        return app_error(failure);
    auto const url
        = fmt::format("{}/tasks/lookup/by-client-task-id/{}", endpoint_base(base_url), percent_encode(core::trim_unicode(client_task_id)));
    // The lookup runs on the shared client, not on the one whose submission has just failed.
    auto const client = http::cloud_api_client();
    if (!client)
        return app_error(failure);
    auto const response = client->send(authorized(http::HttpMethod::Get, url, access_token));
    // The lookup's own failure is dropped: the caller learns why the
    // submission failed, not why the lookup did.
    if (!response || http::is_error_status(response->status))
        return app_error(failure);
    // A lookup reply that does not decode counts as not found, so its parse error is dropped too.
    auto record = read_cloud_task_response(response->body);
    if (!record)
        return app_error(failure);
    return record;
}

AppResult<CloudTaskResponse> get_task(config::AppConfig const& config, std::string_view access_token, std::string_view remote_task_id)
{
    // The id is encoded because it becomes part of the path.
    auto const url = fmt::format("{}/tasks/{}", endpoint_base(config.cloud_api_base_url), percent_encode(remote_task_id));
    auto const text = TRY(exchange(authorized(http::HttpMethod::Get, url, access_token), kPollFailed));
    return parsed(read_cloud_task_response(text), kPollParseFailed);
}

AppResult<std::vector<CloudTaskResponse>> query_tasks(
    config::AppConfig const& config, std::string_view access_token, std::vector<std::string> const& remote_task_ids)
{
    // The ids travel in the body, in the caller's order. An empty list is still sent, as [].
    nlohmann::json const body {{"taskIds", remote_task_ids}};
    auto const text = TRY(
        exchange(json_post(fmt::format("{}/tasks/query", endpoint_base(config.cloud_api_base_url)), access_token, body), kQueryFailed));
    // The replies are returned as decoded; they are not matched against the requested ids here, so
    // callers should not rely on equal length or order.
    return parsed(read_cloud_task_responses(text), kQueryParseFailed);
}

} // namespace velmora::infra::cloud_api
