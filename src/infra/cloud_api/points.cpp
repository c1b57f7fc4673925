/*
 * Takes points for a cloud task and gives them back, as JSON requests signed with the caller's
 * token. Debit and refund build their bodies, share one sending helper, and then judge the reply's
 * status themselves, because the helper reports only failures to get a reply. Both identify the
 * task by the client's id and treat a blank ledger cycle as none. Nothing here retries.
 */
#include "infra/cloud_api/points.h"

#include <limits>

#include <fmt/format.h>

#include "core/base/error_format.h"
#include "core/base/text.h"
#include "infra/cloud_api/cloud_api_texts.h"
#include "infra/cloud_api/task_client.h"
#include "infra/http_client.h"
#include "infra/http_status_text.h"
#include "infra/json/decode_errors.h"

namespace velmora::infra::cloud_api::points {

using core::app_error;
using core::AppResult;
using core::format_error;
using json::Value;

namespace {

// The body of a refused request.
struct NestHttpErrorBody {
    // Optional, so a refusal that gives no message still decodes and the caller can fall back to a
    // fixed text.
    std::optional<std::string> message;

    static constexpr auto kJson = json::json_record("NestHttpErrorBody", json::RecordLayout::Object,
        json::json_field("message", &NestHttpErrorBody::message, json::read_optional_string));
};

// The `message` of a refused debit, when the body reads and gives one.
std::optional<std::string> refusal_message(std::string_view body)
{
    // A body that is not the expected JSON is not an error of its own; it just yields no message,
    // so the refusal itself is still reported.
    auto const decoded = json::decode_text(body, json::read_record<NestHttpErrorBody>);
    if (!decoded || !decoded->message || core::trim_unicode(*decoded->message).empty())
        return std::nullopt;
    // Trimming only decides whether the text is blank; the message is returned with its white
    // space intact.
    return decoded->message;
}

// Makes absent and blank ids the same: " c1 " gives "c1", while "  " gives none and the field is
// left out of the body.
std::optional<std::string> trimmed_ledger_cycle(std::optional<std::string_view> ledger_cycle_id)
{
    if (!ledger_cycle_id)
        return std::nullopt;
    auto const trimmed = core::trim_unicode(*ledger_cycle_id);
    if (trimmed.empty())
        return std::nullopt;
    return std::string(trimmed);
}

// Posts the body and returns the reply whatever its HTTP status. `failure_format` needs one slot
// and is used only when sending fails; a failure to get the client is passed on with its own text.
AppResult<http::HttpResponse> post(config::AppConfig const& config, std::string_view path, std::string_view access_token,
    nlohmann::json const& body, std::string_view failure_format)
{
    auto const client = TRY(http::cloud_api_client());
    http::HttpRequest request;
    request.method = http::HttpMethod::Post;
    request.url = fmt::format("{}{}", endpoint_base(config.cloud_api_base_url), path);
    request.headers = {{"Authorization", bearer(access_token)}, {"Content-Type", "application/json"}};
    // The replace handler turns invalid UTF-8 into U+FFFD; the default handler would throw from
    // here instead of returning an error.
    request.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto response = client.send(request);
    if (!response)
        return format_error(failure_format, response.error().message);
    return response;
}

} // namespace

AppResult<std::int32_t> read_i32(Value const& value)
{
    auto const number = TRY(json::read_i64(value));
    // Checked before the cast, which would otherwise change the number silently: 2147483647
    // passes, 2147483648 is refused as not an i32.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return json::invalid_value(value, "i32");
    return static_cast<std::int32_t>(number);
}

AppResult<CloudTaskDebitResponse> debit_cloud_task_points(config::AppConfig const& config, std::string_view access_token,
    std::string_view client_task_id, std::string_view product_type, std::string_view model_key,
    std::optional<nlohmann::json> const& billing_factors, std::optional<std::string_view> ledger_cycle_id)
{
    nlohmann::ordered_json body {{"clientTaskId", client_task_id}, {"productType", product_type}, {"modelKey", model_key}};
    // Left out when absent, rather than sent as null.
    if (billing_factors)
        body["billingFactors"] = *billing_factors;
    if (auto const cycle = trimmed_ledger_cycle(ledger_cycle_id))
        body["ledgerCycleId"] = *cycle;
    // Converting to plain `json` sorts the keys, so the order in which they were added above does
    // not reach the wire.
    auto const response = TRY(post(config, "/points/cloud-task/debit", access_token, nlohmann::json(body), kDebitRequestFailed));

    // Tested before the general statuses because 409 is the refusal shown to the user: the
    // service's own message if it has one, else the fixed text, with no status or body around it.
    if (response.status == 409)
        return app_error(refusal_message(response.body).value_or(std::string(kInsufficientPoints)));
    if (http::is_success_status(response.status)) {
        auto record = json::decode_text(response.body, json::read_record<CloudTaskDebitResponse>);
        // The service has already answered with success here, so this failure does not mean that
        // no points were taken.
        if (!record)
            return format_error(kDebitParseFailed, record.error().message, response.body);
        return record;
    }
    // Reached by a status that is neither 409 nor a success.
    return format_error(kDebitFailed, http::status_line_text(response.status), response.body);
}

AppResult<void> refund_cloud_task_points(config::AppConfig const& config, std::string_view access_token, std::string_view client_task_id,
    std::optional<std::string_view> ledger_cycle_id)
{
    nlohmann::json body {{"clientTaskId", client_task_id}};
    if (auto const cycle = trimmed_ledger_cycle(ledger_cycle_id))
        body["ledgerCycleId"] = *cycle;
    // The same text serves as the format for a failed send and for the error status below.
    auto const response = TRY(post(config, "/points/cloud-task/refund", access_token, body, kRefundFailed));
    // Only the status decides; the reply's body is not read, and a refund that goes through
    // returns no data.
    if (http::is_error_status(response.status))
        return format_error(kRefundFailed, http::status_error_text(response.status, response.effective_url));
    return {};
}

} // namespace velmora::infra::cloud_api::points
