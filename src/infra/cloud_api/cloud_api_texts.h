/*
 * Holds the message formats, size limits and match fragments that the cloud task, points and
 * product option requests share. Callers fill the `{}` slots by position, so the number and order
 * of slots in a text must stay in step with the arguments at its point of use. A text without
 * slots is used as it stands.
 */
#pragma once

#include <array>
#include <string_view>

// Fixed texts of the cloud task, points and product option requests.
namespace velmora::infra::cloud_api {

inline constexpr std::string_view kCreateFailed = "failed to create cloud task: {}";
inline constexpr std::string_view kCreateParseFailed = "failed to parse cloud task create response: {}";
// The single slot takes a cause; the next text is the variant for a reply that did arrive, with
// its status first and its body second.
inline constexpr std::string_view kMultipartFailed = "failed to create cloud task (multipart): {}";
inline constexpr std::string_view kMultipartStatusFailed = "failed to create cloud task (multipart): status={} body={}";
inline constexpr std::string_view kBodyUnreadable = "<failed to read response body>";
inline constexpr std::string_view kSerializeInputFailed = "failed to serialize input: {}";
// This text and the next three differ only in the picture or video they name, so the message tells
// which input file could not be read.
inline constexpr std::string_view kReadImageFailed = "failed to read image file: {}";
inline constexpr std::string_view kReadReferenceImageFailed = "failed to read reference image file: {}";
inline constexpr std::string_view kReadReferenceVideoFailed = "failed to read reference video file: {}";
inline constexpr std::string_view kReadExtraImageFailed = "failed to read extra product image file: {}";
inline constexpr std::string_view kLookupFailed = "failed to lookup cloud task by client id: {}";
inline constexpr std::string_view kLookupParseFailed = "failed to parse cloud task lookup response: {}";
inline constexpr std::string_view kPollFailed = "failed to poll cloud task: {}";
inline constexpr std::string_view kPollParseFailed = "failed to parse cloud task poll response: {}";
inline constexpr std::string_view kQueryFailed = "failed to query cloud tasks: {}";
inline constexpr std::string_view kQueryParseFailed = "failed to parse cloud task batch response: {}";

// Lower-case fragments of a lost submission's failure that make it worth
// looking the task up, tried in this order.
inline constexpr std::array<std::string_view, 11> kRecoverableFragments {"connection refused", "failed to resolve", "dns error",
    "name or service not known", "timed out", "timeout", "deadline", "broken pipe", "connection reset", "unexpected eof",
    "connection aborted"};

inline constexpr std::size_t kMultipartBodyCharacters = 1200;

// Filled with the HTTP client's message when no reply came back, which keeps it apart from the
// refusals below.
inline constexpr std::string_view kDebitRequestFailed = "cloud points debit request failed: {}";
// The fallback for a 409 reply to a debit whose body gives no usable `message`; a message from the
// service takes its place.
inline constexpr std::string_view kInsufficientPoints = "积分余额不足。";
// The reader's message comes first, then the reply body.
inline constexpr std::string_view kDebitParseFailed = "failed to parse cloud points debit response: {}; body={}";
// The status line text comes first, then the reply body.
inline constexpr std::string_view kDebitFailed = "cloud points debit failed: {} {}";
// Serves both ways a refund fails: the slot takes either the client's message or the text made
// from an error status.
inline constexpr std::string_view kRefundFailed = "cloud points refund failed: {}";

inline constexpr std::string_view kOptionFetchFailed = "failed to fetch product option: {}";
inline constexpr std::string_view kOptionStatusFailed = "cloud product option failed ({}): {}";
inline constexpr std::string_view kOptionParseFailed = "failed to parse product option response: {}; body={}";
inline constexpr std::size_t kOptionStatusBodyCharacters = 800;
inline constexpr std::size_t kOptionParseBodyCharacters = 240;
// "." and ".." would be resolved as dot segments and address another endpoint.
inline constexpr std::string_view kOptionKeyRefused = "product option key refused: \"{}\" is not a name";

} // namespace velmora::infra::cloud_api
