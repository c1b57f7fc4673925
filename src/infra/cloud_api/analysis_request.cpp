/*
 * Builds multipart analysis requests, posts them with a bearer token and turns each reply into
 * text or into an error worded by the caller's rule or endpoint. A caller fills a form through
 * `add_file_part` and `add_optional_text`, then gives it up to `exchange_analysis_form`. The reply
 * comes back unparsed; a caller that cannot parse it words the error with
 * `analysis_parse_failure`. The functions share no state, and replies quoted in errors pass
 * through `without_token` first.
 */
#include "infra/cloud_api/analysis_request.h"

#include <algorithm>
#include <system_error>

#include "core/base/error_format.h"
#include "infra/cloud_api/task_client.h"
#include "infra/file_bytes.h"

namespace velmora::infra::cloud_api {

using core::AppResult;
using core::format_error;

namespace {

// A header value holding a line break would add header lines of its own.
bool is_header_value(std::string_view value)
{
    return std::none_of(value.begin(), value.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up would compare as negative and be refused as
        // control characters.
        auto const byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7f;
    });
}

} // namespace

std::string part_file_name(std::string_view path, std::string_view fallback)
{
    // Trailing slashes are dropped first: "/data/clip.wav/" gives "clip.wav", while "" and "///"
    // give the fallback.
    auto const end = path.find_last_not_of('/');
    if (end == std::string_view::npos)
        return std::string(fallback);
    auto const trimmed = path.substr(0, end + 1);
    auto const slash = trimmed.find_last_of('/');
    auto const name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
    if (name.empty() || !core::is_valid_utf8(name))
        return std::string(fallback);
    return std::string(name);
}

void FilePart::add_to(http::MultipartForm& form) &&
{
    form.add_file(std::move(name), std::move(file_name), std::move(bytes), std::move(content_type));
}

AppResult<FilePart> read_file_part(std::string name, std::filesystem::path const& path, FilePartRule const& rule)
{
    auto bytes = read_regular_file_bytes(path, kMaxAnalysisFileBytes);
    if (!bytes)
        return format_error(rule.read_failed, bytes.error().message);
    auto file_name = part_file_name(path.native(), rule.default_file_name);
    // Guessed from the name that is sent, so a fallback name decides the type too; this must come
    // before `file_name` is moved from.
    auto content_type = std::string(rule.guess_mime(file_name));
    return FilePart {std::move(name), std::move(file_name), std::move(*bytes), std::move(content_type)};
}

AppResult<void> add_file_part(http::MultipartForm& form, std::string name, std::filesystem::path const& path, FilePartRule const& rule)
{
    // A failed read returns here, before the form is touched.
    TRY(read_file_part(std::move(name), path, rule)).add_to(form);
    return {};
}

void add_optional_text(http::MultipartForm& form, std::string name, std::optional<std::string> const& value)
{
    if (!value)
        return;
    auto const trimmed = core::trim_unicode(*value);
    if (!trimmed.empty())
        form.add_text(std::move(name), std::string(trimmed));
}

AppResult<std::string> compact_json(nlohmann::ordered_json const& value, std::string_view failure)
{
    try {
        // Throws when a string in the value is not valid UTF-8.
        return value.dump();
    } catch (nlohmann::json::exception const& error) {
        return format_error(failure, error.what());
    }
}

bool names_regular_file(std::string_view trimmed_path)
{
    if (trimmed_path.empty())
        return false;
    // With the error code, a path that cannot be examined counts as no regular file instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(trimmed_path), error);
}

AppResult<std::string> exchange_analysis_form(AnalysisEndpoint const& endpoint, std::string_view base_url, std::string_view access_token,
    http::MultipartForm form, std::stop_token stop)
{
    auto const client = TRY(http::HttpClient::build(http::HttpProfile {.total_timeout = endpoint.timeout}, http::kCloudApiClientFailure));
    if (!is_header_value(access_token))
        return format_error(endpoint.send_failed, kTokenNotAHeaderValue);

    http::HttpRequest request {.method = http::HttpMethod::Post,
        .url = std::string(endpoint_base(base_url)) + std::string(endpoint.path),
        .headers = {{"Authorization", bearer(access_token)}},
        .body = std::move(form),
        .stop = std::move(stop)};
    // Tells a failure before the reply began (`send_failed`) from one while its body was arriving
    // (`read_failed`).
    bool head_seen = false;
    bool over_limit = false;
    std::string body;
    auto const response = client.send_streaming(
        request,
        [&head_seen](http::StreamHead const&) {
            head_seen = true;
            return http::StreamControl::Continue;
        },
        [&body, &over_limit](std::string_view chunk) {
            // `body` never exceeds the limit, so the subtraction cannot wrap. With a limit of 100
            // and 90 bytes held, a chunk of 10 fits and one of 11 aborts without being appended.
            over_limit = chunk.size() > kMaxAnalysisReplyBytes - body.size();
            if (over_limit)
                return http::StreamControl::Abort;
            body.append(chunk);
            return http::StreamControl::Continue;
        });
    // Tested before `response`, so that an aborted read is reported as over the limit whatever the
    // client returned for it.
    if (over_limit)
        return format_error(endpoint.read_failed, fmt::format(fmt::runtime(kAnalysisReplyOverLimit), kMaxAnalysisReplyBytes));
    if (!response) {
        auto const detail = without_token(response.error().message, access_token);
        return format_error(head_seen ? endpoint.read_failed : endpoint.send_failed, detail);
    }
    // Converted only once the body is whole: a character split between two chunks would look
    // invalid in each.
    auto text = core::to_valid_utf8(body);
    // The token is taken out before the text is shortened; a cut through the token would leave a
    // piece that no longer matches it.
    if (response->status < 200 || response->status > 299)
        return format_error(endpoint.status_failed, response->status,
            core::first_characters(without_token(std::move(text), access_token), kAnalysisStatusBodyCharacters));
    return text;
}

core::AppError analysis_parse_failure(
    AnalysisEndpoint const& endpoint, std::string_view access_token, std::string_view message, std::string_view body)
{
    return format_error(endpoint.parse_failed, without_token(std::string(message), access_token),
        core::first_characters(without_token(std::string(body), access_token), endpoint.parse_body_characters))
        .error();
}

} // namespace velmora::infra::cloud_api
