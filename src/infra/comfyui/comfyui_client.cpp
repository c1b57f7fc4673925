/*
 * Talks to a ComfyUI server over HTTP: it uploads pictures, submits a workflow graph, waits for
 * the result and describes the images produced. A typical run uploads first, puts graph_reference
 * into the graph, submits it, and passes the returned prompt id to poll_history_for_outputs;
 * view_url then gives the address of each image found. Most requests go through send_checked,
 * which turns transport failures and error statuses into worded errors. Replies of open shape are
 * parsed by parse_reply and read through member, so an unexpected shape counts as an absent value.
 */
#include "infra/comfyui/comfyui_client.h"

#include <array>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/background/job_group.h"
#include "infra/comfyui/comfyui_texts.h"
#include "infra/file_bytes.h"
#include "infra/http_status_text.h"
#include "infra/percent_encoding.h"

namespace velmora::infra::comfyui {

namespace {

// The id is required, so a reply without it fails to decode and submit_prompt never returns an id
// the server did not give.
struct PromptResponse {
    std::string prompt_id;

    static constexpr auto kJson = json::json_record("PromptResponse", json::RecordLayout::Object,
        json::json_field("prompt_id", &PromptResponse::prompt_id, json::read_string, json::Presence::Required));
};

using core::app_error;
using core::AppResult;
using core::format_error;

// A GET or POST whose error status is a failure worded with `failure_format`.
AppResult<http::HttpResponse> send_checked(
    http::HttpClient const& client, http::HttpRequest const& request, std::string_view failure_format)
{
    auto response = client.send(request);
    if (!response)
        return format_error(failure_format, response.error().message);
    if (http::is_error_status(response->status))
        return format_error(failure_format, http::status_error_text(response->status, request.url));
    return std::move(*response);
}

// Outside JSON goes through the strict reader and its depth limit.
AppResult<nlohmann::json> parse_reply(std::string_view body)
{
    auto value = json::parse(body);
    if (!value)
        return std::unexpected(std::move(value).error());
    return value->to_sorted_nlohmann();
}

// The pointer refers into the given object and must not outlive it. A key that is present with a
// JSON null yields a pointer to that null, not nullptr, so callers still have to check the type.
nlohmann::json const* member(nlohmann::json const& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Anything but a string gives the fallback: a node_id sent as the number 7 is reported as unknown,
// not as "7".
std::string text_or(nlohmann::json const& object, std::string_view key, std::string_view fallback)
{
    auto const* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : std::string(fallback);
}

// The error a history entry's status reports, if any.
std::optional<std::string> execution_failure(nlohmann::json const& status)
{
    if (auto const* messages = member(status, "messages"); messages && messages->is_array()) {
        // Walks backwards so that the latest execution error is the one reported. Each message is
        // expected to be a pair of name and detail, as in ["execution_error", {...}]; other shapes
        // are passed over.
        for (auto message = messages->rbegin(); message != messages->rend(); ++message) {
            if (!message->is_array() || message->size() < 2 || (*message)[0] != kExecutionErrorMessage)
                continue;
            auto const& detail = (*message)[1];
            auto const* exception = member(detail, "exception_message");
            auto const reason = exception && exception->is_string()
                ? std::string(core::trim_unicode(exception->get_ref<std::string const&>()))
                : std::string(kUnknownExecutionError);
            // The format is checked only at run time, so the placeholders of kErrorExecution have
            // to suit node id, node type and reason, in that order.
            return fmt::format(fmt::runtime(kErrorExecution), text_or(detail, "node_id", kUnknownNodeField),
                text_or(detail, "node_type", kUnknownNodeField), reason);
        }
    }
    // Consulted only when no message explains the failure, since this field tells that the run
    // failed but not why.
    if (auto const* status_str = member(status, "status_str"); status_str && *status_str == kStatusStrError)
        return std::string(kErrorExecutionNoDetail);
    return std::nullopt;
}

// Reads an object descriptor or a positional [filename, subfolder, type].
std::optional<WorkflowOutputImage> read_descriptor(nlohmann::json const& element)
{
    std::array<nlohmann::json const*, 3> fields {};
    if (element.is_array()) {
        // Elements after the third are ignored, while a shorter array is no descriptor.
        if (element.size() < 3)
            return std::nullopt;
        fields = {&element.at(0), &element.at(1), &element.at(2)};
    } else {
        fields = {member(element, "filename"), member(element, "subfolder"), member(element, "type")};
    }
    // An object lacking a field left a null pointer above, and so did an element that is neither
    // object nor array; all are rejected here. Empty strings pass, as an image may have no
    // subfolder.
    for (auto const* field : fields) {
        if (!field || !field->is_string())
            return std::nullopt;
    }
    // The node id and image index are not known here; collect_images fills them in.
    return WorkflowOutputImage {
        .filename = fields[0]->get<std::string>(), .subfolder = fields[1]->get<std::string>(), .type = fields[2]->get<std::string>()};
}

// nlohmann::json keeps object keys in byte order, which is the visiting order.
std::vector<WorkflowOutputImage> collect_images(nlohmann::json const& outputs)
{
    std::vector<WorkflowOutputImage> images;
    if (!outputs.is_object())
        return images;
    // Byte order is not numeric order: images of node "10" come before those of node "9".
    for (auto const& [node_id, node] : outputs.items()) {
        auto const* list = member(node, "images");
        if (!list || !list->is_array())
            continue;
        for (std::uint64_t index = 0; index < list->size(); ++index) {
            auto image = read_descriptor((*list)[index]);
            if (!image)
                continue;
            image->node_id = node_id;
            // The index is the place in the node's own list, counting rejected elements. If the
            // first of two descriptors is malformed, the second still gets index 1.
            image->image_index = index;
            images.push_back(std::move(*image));
        }
    }
    return images;
}

} // namespace

// For a name "a.png" this gives "a.png" without a subfolder and "in/a.png" with the subfolder
// "in".
std::string UploadImageResponse::graph_reference() const { return subfolder.empty() ? name : subfolder + "/" + name; }

std::string trim_trailing_slashes(std::string_view base_url)
{
    while (base_url.ends_with('/'))
        base_url.remove_suffix(1);
    return std::string(base_url);
}

// Each value is encoded on its own, so an "&" or "#" in a file name cannot end the value early.
// The base is trimmed here too, because callers may pass one that never went through create.
std::string view_url(std::string_view base_url, WorkflowOutputImage const& image)
{
    return fmt::format("{}/view?filename={}&subfolder={}&type={}", trim_trailing_slashes(base_url), percent_encode(image.filename),
        percent_encode(image.subfolder), percent_encode(image.type));
}

AppResult<ComfyUiClient> ComfyUiClient::create(std::string_view base_url)
{
    auto client = TRY(http::comfyui_client());
    return ComfyUiClient(trim_trailing_slashes(base_url), std::move(client));
}

// Only the status counts; the body of the reply is not read.
AppResult<void> ComfyUiClient::health_check() const
{
    TRY(send_checked(m_client, {.method = http::HttpMethod::Get, .url = url("/system_stats")}, kErrorConnect));
    return {};
}

AppResult<nlohmann::json> ComfyUiClient::object_info() const
{
    auto response = TRY(send_checked(m_client, {.method = http::HttpMethod::Get, .url = url("/object_info")}, kErrorQueryObjectInfo));
    auto info = parse_reply(response.body);
    if (!info)
        return format_error(kErrorDecodeObjectInfo, info.error().message);
    // A reply can be valid JSON and still be an array or a plain value; rejecting that here lets
    // callers rely on an object.
    if (!info->is_object())
        return format_error(kErrorDecodeObjectInfo, kExpectedJsonObject);
    return std::move(*info);
}

AppResult<UploadImageResponse> ComfyUiClient::upload_image(std::filesystem::path const& path) const
{
    // "." and ".." name a folder, not a file of their own.
    auto file_name = path.filename().string();
    // A path ending in a separator has an empty file name. The name is checked before the file is
    // read, so a bad one costs no disk access.
    if (file_name.empty() || file_name == "." || file_name == ".." || !core::is_valid_utf8(file_name))
        return app_error(std::string(kErrorInvalidImageFileName));
    auto bytes = TRY(read_file_bytes(path));

    http::MultipartForm form;
    form.add_file("image", std::move(file_name), std::move(bytes));
    // Makes ComfyUI replace a stored file of the same name instead of saving the upload under a
    // changed name.
    form.add_text("overwrite", "true");
    auto response = TRY(send_checked(
        m_client, {.method = http::HttpMethod::Post, .url = url("/upload/image"), .body = std::move(form)}, kErrorUploadImage));

    auto upload = json::decode_text(response.body, json::read_record<UploadImageResponse>);
    if (!upload)
        return format_error(kErrorDecodeUpload, upload.error().message);
    return upload;
}

AppResult<std::string> ComfyUiClient::submit_prompt(nlohmann::json const& graph) const
{
    // Kept in a variable because the same text is sent and later quoted in the status error. dump
    // throws on strings that are not UTF-8, so the graph must hold valid text.
    auto payload = nlohmann::json::object({{"prompt", graph}}).dump();
    http::HttpRequest request {
        .method = http::HttpMethod::Post, .url = url("/prompt"), .headers = {{"Content-Type", "application/json"}}, .body = payload};
    auto response = m_client.send(request);
    if (!response)
        return format_error(kErrorSubmitPrompt, response.error().message);
    // send_checked is not used here because its error would lack the reply body and the payload. A
    // status must also count as success, not merely avoid being an error.
    if (!http::is_success_status(response->status)) {
        // The body becomes part of an error text, so bytes that are not UTF-8 are swapped for a
        // fixed phrase.
        auto body = core::is_valid_utf8(response->body) ? response->body : std::string(kUnreadableErrorBody);
        return format_error(kErrorSubmitPromptStatus, http::status_line_text(response->status), body, payload);
    }

    auto decoded = json::decode_text(response->body, json::read_record<PromptResponse>);
    if (!decoded)
        return format_error(kErrorDecodePrompt, decoded.error().message);
    return std::move(decoded->prompt_id);
}

AppResult<std::vector<WorkflowOutputImage>> ComfyUiClient::poll_history_for_outputs(
    std::string_view prompt_id, std::chrono::milliseconds timeout, std::chrono::milliseconds interval, std::stop_token const& stop) const
{
    auto const start = std::chrono::steady_clock::now();
    auto const history_url = url("/history/") + percent_encode(prompt_id);
    while (true) {
        // Checked only before each request, so a slow reply or a wait can overrun the limit. With
        // a timeout of 10 s, an interval of 4 s and instant replies, requests go out at 0, 4 and 8
        // s and the call fails at 12 s. A zero timeout fails without a request.
        if (std::chrono::steady_clock::now() - start >= timeout)
            return format_error(kErrorPollTimeout, prompt_id);
        auto response
            = TRY(send_checked(m_client, {.method = http::HttpMethod::Get, .url = history_url, .stop = stop}, kErrorQueryHistory));
        auto reply = parse_reply(response.body);
        if (!reply)
            return format_error(kErrorDecodeHistory, reply.error().message);
        // A reply without this id is not an error: the prompt has no history entry yet, and
        // polling goes on.
        if (auto const* entry = member(*reply, prompt_id)) {
            if (auto const* status = member(*entry, "status")) {
                // Looked at before the outputs, so a run that failed after saving some images is
                // reported as failed.
                if (auto failure = execution_failure(*status))
                    return app_error(std::move(*failure));
            }
            if (auto const* outputs = member(*entry, "outputs")) {
                auto images = collect_images(*outputs);
                // An entry without usable images does not end the wait; the loop continues until
                // images appear, an error arises, the time is up or a stop is requested.
                if (!images.empty())
                    return images;
            }
        }
        if (background::wait_for_stop(stop, interval))
            return format_error(kErrorPollStopped, prompt_id);
    }
}

AppResult<std::optional<nlohmann::json>> ComfyUiClient::import_fail_info_bulk(std::vector<std::string> const& node_names) const
{
    // No names means nothing to ask, so the empty result comes back without a request.
    if (node_names.empty())
        return std::optional<nlohmann::json> {};
    http::HttpRequest request {.method = http::HttpMethod::Post,
        .url = url("/v2/customnode/import_fail_info_bulk"),
        .headers = {{"Content-Type", "application/json"}},
        .body = nlohmann::json::object({{"cnr_list", node_names}}).dump()};
    auto response = m_client.send(request);
    if (!response)
        return format_error(kErrorQueryImportFailInfo, response.error().message);
    // An error status, such as 404 from a server without this route, gives an empty result rather
    // than a failure. Transport errors and undecodable replies still fail.
    if (http::is_error_status(response->status))
        return std::optional<nlohmann::json> {};
    auto reply = parse_reply(response->body);
    if (!reply)
        return format_error(kErrorDecodeImportFailInfo, reply.error().message);
    // The shape of the reply is not checked, so callers may receive any JSON value.
    return std::optional<nlohmann::json>(std::move(*reply));
}

} // namespace velmora::infra::comfyui
