#pragma once

#include "core/base/error.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora::infra::http {

inline constexpr std::string_view kComfyuiClientFailure = "failed to build comfyui client: {}";
inline constexpr std::string_view kCloudApiClientFailure = "failed to build cloud api client: {}";
inline constexpr std::string_view kRuntimeHealthClientFailure = "failed to build runtime health client: {}";
inline constexpr std::string_view kPreparationDownloadClientFailure = "failed to build preparation download client: {}";

inline constexpr std::string_view kPreparationDownloadUserAgent = "velmora-ai/1.0 (product-preparation-download)";

// Request errors raised by this module rather than by the transfer library.
inline constexpr std::string_view kTransferHandleUnavailable = "could not create a transfer handle";
inline constexpr std::string_view kStreamAborted = "transfer aborted by the body receiver";
inline constexpr std::string_view kTransferStopped = "transfer stopped: the application is shutting down";
inline constexpr std::string_view kFormFileUnreadable = "cannot read form file {}: {}";

inline constexpr long kMaxRedirects = 10;

// How a client talks to its server. An absent time-out leaves the library's
// default: no limit for the whole request, its own limit for connecting.
struct HttpProfile {
    std::optional<std::chrono::milliseconds> total_timeout {};
    std::optional<std::chrono::milliseconds> connect_timeout {};
    std::optional<std::string> user_agent {};
    bool http1_only = false;
    bool keep_idle_connections = true;
    bool automatic_decompression = true;

    bool operator==(HttpProfile const&) const = default;
};

HttpProfile comfyui_profile();
HttpProfile cloud_api_profile();
HttpProfile runtime_health_profile();
HttpProfile preparation_download_profile();

enum class HttpMethod { Get, Head, Post, Put, Patch, Delete };

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(HttpHeader const&) const = default;
};

// A multipart/form-data body. File parts given by path are read while the
// request is sent.
class MultipartForm {
public:
    struct Part {
        std::string name;
        std::variant<std::string, std::filesystem::path> content;
        std::optional<std::string> file_name;
        std::optional<std::string> content_type;
    };

    MultipartForm& add_text(std::string name, std::string value);
    MultipartForm& add_file(
        std::string name, std::string file_name, std::string bytes, std::optional<std::string> content_type = std::nullopt);
    // The part's file name defaults to the path's last component.
    MultipartForm& add_file_from_path(std::string name, std::filesystem::path path, std::optional<std::string> file_name = std::nullopt,
        std::optional<std::string> content_type = std::nullopt);

    std::vector<Part> const& parts() const { return m_parts; }

private:
    std::vector<Part> m_parts;
};

using HttpBody = std::variant<std::monostate, std::string, MultipartForm>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url {};
    std::vector<HttpHeader> headers {};
    HttpBody body {};
    // Replaces the profile's total time-out for this request.
    std::optional<std::chrono::milliseconds> timeout {};
    // A stop request ends the transfer within about a second, with
    // kTransferStopped; also while it waits for the server.
    std::stop_token stop {};
};

struct HttpResponse {
    int status = 0;
    // Names lower-cased, in arrival order; repeated headers stay separate.
    std::vector<HttpHeader> headers;
    std::string body;
    // The address that answered, after redirects.
    std::string effective_url;

    // First value of the named header, whatever the case of `name`.
    std::optional<std::string_view> header(std::string_view name) const;
};

enum class StreamControl { Continue, Abort };
using ChunkSink = std::function<StreamControl(std::string_view chunk)>;

// What a streaming receiver learns before the first body byte.
struct StreamHead {
    int status = 0;
    // Absent when the response announces no length.
    std::optional<std::uint64_t> content_length;
};
using HeadSink = std::function<StreamControl(StreamHead const& head)>;

// A blocking HTTP client. Copies share one pool of transfer handles (and so
// their idle connections); any number of threads may send through one client
// at once. A status code is never an error: callers judge it.
class HttpClient {
public:
    // `failure_format` holds one "{}" for the library's text should it fail to
    // set itself up.
    static core::AppResult<HttpClient> build(HttpProfile profile, std::string_view failure_format);

    core::AppResult<HttpResponse> send(HttpRequest const& request) const;
    // Hands the body to `sink` as it arrives; the response's body stays empty.
    core::AppResult<HttpResponse> send_streaming(HttpRequest const& request, ChunkSink const& sink) const;
    // As above; `head` sees the status and announced length first (not at all
    // for an empty body).
    core::AppResult<HttpResponse> send_streaming(HttpRequest const& request, HeadSink const& head, ChunkSink const& sink) const;

    HttpProfile const& profile() const;

private:
    struct Shared;
    explicit HttpClient(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
};

core::AppResult<HttpClient> comfyui_client();
core::AppResult<HttpClient> cloud_api_client();
core::AppResult<HttpClient> runtime_health_client();
core::AppResult<HttpClient> preparation_download_client();

} // namespace velmora::infra::http
