/*
 * Runs blocking HTTP transfers on libcurl easy handles drawn from a shared pool. A request leases
 * a handle, turns the profile and the request into options, performs the transfer and gives the
 * handle back reset. The body comes in through one write callback, which fills the response string
 * or feeds the caller's sink and notes why it stopped a transfer. Most options point into the
 * request or into locals of the running call, so these must stay alive until the transfer ends.
 */
#include "infra/http_client.h"

#include "core/base/error_format.h"
#include "core/base/text.h"

#include <curl/curl.h>

#include <mutex>
#include <utility>

namespace velmora::infra::http {

using core::app_error;
using core::AppResult;
using core::format_error;
using namespace std::chrono_literals;

namespace {

// Handles kept beyond this many idle ones are closed, with their connections.
constexpr std::size_t kMaxIdleHandles = 4;
// Set for the first address and for redirects alike, so a redirect to another scheme, such as
// file, fails the transfer instead of being followed.
constexpr char const* kAllowedProtocols = "http,https";

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
// Frees every node from the head on, so a HeaderList must own the head and nothing else may own a
// node.
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MimeHandle = std::unique_ptr<curl_mime, MimeDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// The static local runs the global set-up once, even when several threads arrive first together.
// Its result is kept, so a failed set-up is reported again on later calls, not retried.
CURLcode global_init_result()
{
    static CURLcode const result = curl_global_init(CURL_GLOBAL_DEFAULT);
    return result;
}

// Having no default label lets a compiler warn about an enumerator without a case; such a method
// would otherwise go out as GET.
char const* method_name(HttpMethod method)
{
    switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Patch: return "PATCH";
    case HttpMethod::Delete: return "DELETE";
    }
    return "GET";
}

// Collects the first failing setopt so that a run of options is checked once.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle)
        : m_handle(handle)
    {
    }

    // curl_easy_setopt is variadic and converts nothing, so Value must already be the type the
    // option reads: long for numbers and switches (1L, not 1 or true), curl_off_t for the _LARGE
    // options. Taking the value by copy turns arrays and functions into the pointers the library
    // expects.
    template <class Value>
    void operator()(CURLoption option, Value value)
    {
        if (m_result == CURLE_OK)
            m_result = curl_easy_setopt(m_handle, option, value);
    }

    CURLcode result() const { return m_result; }

private:
    CURL* m_handle;
    CURLcode m_result = CURLE_OK;
};

// Where the write callback puts the body, and why it stopped a transfer.
struct BodyReceiver {
    std::string* buffer = nullptr;
    // Null selects collecting into buffer; otherwise buffer is left untouched and the response's
    // body stays empty.
    ChunkSink const* sink = nullptr;
    // Set when the callback ends the transfer itself; perform reports this text instead of the
    // library's general write error.
    std::optional<std::string> failure;
    // Null when no head is wanted, and again once it has been called.
    HeadSink const* head = nullptr;
    CURL* handle = nullptr;
};

// Asked from inside the write callback, when the response headers are already in. The library
// gives -1 for an unannounced length, which becomes nullopt, while an announced 0 stays 0. The
// length is that of the encoded body, so with automatic decompression the sink may receive a
// different number of bytes.
StreamHead stream_head(CURL* handle)
{
    long status = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return {static_cast<int>(status), length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt};
}

// The library goes on only if the returned count equals what it delivered; CURL_WRITEFUNC_ERROR
// makes curl_easy_perform fail. Each path that returns it fills receiver.failure first, so perform
// can tell a receiver's refusal from a network fault.
size_t receive_body(char* data, size_t size, size_t count, void* user_data)
{
    auto& receiver = *static_cast<BodyReceiver*>(user_data);
    size_t const length = size * count;
    // Nothing may unwind through the library's C frames.
    try {
        if (receiver.sink == nullptr) {
            receiver.buffer->append(data, length);
            return length;
        }
        if (receiver.head != nullptr) {
            // Cleared before the call, so the head is delivered once however many chunks follow.
            // The chunk that triggered it still goes to the sink below unless the head receiver
            // aborts.
            auto const* head = std::exchange(receiver.head, nullptr);
            if ((*head)(stream_head(receiver.handle)) == StreamControl::Abort) {
                receiver.failure = std::string(kStreamAborted);
                return CURL_WRITEFUNC_ERROR;
            }
        }
        if ((*receiver.sink)(std::string_view(data, length)) == StreamControl::Continue)
            return length;
        receiver.failure = std::string(kStreamAborted);
    } catch (std::exception const& error) {
        receiver.failure = error.what();
    } catch (...) {
        receiver.failure = std::string(kStreamAborted);
    }
    return CURL_WRITEFUNC_ERROR;
}

// Called by the library about once a second, and on every transfer of data.
int check_stop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return ends the transfer with CURLE_ABORTED_BY_CALLBACK, which perform turns into
    // kTransferStopped.
    return static_cast<std::stop_token const*>(stop)->stop_requested() ? 1 : 0;
}

AppResult<HeaderList> build_header_list(std::vector<HttpHeader> const& headers)
{
    HeaderList list;
    bool caller_sets_expect = false;
    // Appending to an empty list creates its first node. On failure the library returns null and
    // leaves the old list intact, still owned by `list` and freed with it.
    auto append = [&](std::string const& line) {
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (extended == nullptr)
            return false;
        // The append normally returns the same head it was given, so a plain reset would free the
        // very list it is about to hold. Ownership is given up first, then taken again.
        list.release();
        list.reset(extended);
        return true;
    };
    for (auto const& header : headers) {
        // Remembers whether the caller named this header in any letter case, so that the line
        // added after the loop does not override the caller's choice.
        caller_sets_expect = caller_sets_expect || core::equals_ignoring_ascii_case(header.name, "expect");
        // "Name:" would remove the header; "Name;" sends it empty.
        std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
        if (!append(line))
            return app_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    }
    // No "Expect: 100-continue" round trip before larger bodies.
    if (!caller_sets_expect && !append("Expect:"))
        return app_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    return list;
}

// The form is built for this handle and has to outlive the transfer, so the caller keeps the
// returned owner until then. An early return frees the half-built form.
AppResult<MimeHandle> build_mime(CURL* handle, MultipartForm const& form)
{
    MimeHandle mime(curl_mime_init(handle));
    if (!mime)
        return app_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    for (auto const& part : form.parts()) {
        curl_mimepart* mime_part = curl_mime_addpart(mime.get());
        if (mime_part == nullptr)
            return app_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        // From here `result` carries the first failure: later steps for the part are skipped and
        // the check at the end of the loop body reports it.
        CURLcode result = curl_mime_name(mime_part, part.name.c_str());
        if (auto const* bytes = std::get_if<std::string>(&part.content)) {
            if (result == CURLE_OK)
                result = curl_mime_data(mime_part, bytes->data(), bytes->size());
        } else {
            auto const& path = std::get<std::filesystem::path>(part.content);
            // The library checks here that the file can be read, so a missing one fails with its
            // path named before anything is sent. The content itself is read during the transfer.
            if (result == CURLE_OK && (result = curl_mime_filedata(mime_part, path.c_str())) != CURLE_OK)
                return format_error(kFormFileUnreadable, path.string(), curl_easy_strerror(result));
        }
        // Must come after the content is set, because curl_mime_filedata sets the file name to the
        // path's last component and would overwrite an explicit one.
        if (result == CURLE_OK && part.file_name)
            result = curl_mime_filename(mime_part, part.file_name->c_str());
        if (result == CURLE_OK && part.content_type)
            result = curl_mime_type(mime_part, part.content_type->c_str());
        if (result != CURLE_OK)
            return app_error(curl_easy_strerror(result));
    }
    return mime;
}

// Names and values are copied because the library's header struct is only good until the next such
// call on the handle. CURLH_HEADER leaves out trailers and the headers of interim 1xx responses.
std::vector<HttpHeader> final_response_headers(CURL* handle)
{
    std::vector<HttpHeader> headers;
    curl_header* header = nullptr;
    // Request -1: the last response of a redirect chain.
    while ((header = curl_easy_nextheader(handle, CURLH_HEADER, -1, header)) != nullptr)
        headers.push_back({core::ascii_lowercase(header->name), header->value});
    return headers;
}

} // namespace

// With neither file name nor content type, the part is sent as an ordinary form field.
MultipartForm& MultipartForm::add_text(std::string name, std::string value)
{
    m_parts.push_back({std::move(name), std::move(value), std::nullopt, std::nullopt});
    return *this;
}

MultipartForm& MultipartForm::add_file(std::string name, std::string file_name, std::string bytes, std::optional<std::string> content_type)
{
    // Held as a string, so build_mime sends these bytes themselves; the file name is what marks
    // the part as a file.
    m_parts.push_back({std::move(name), std::move(bytes), std::move(file_name), std::move(content_type)});
    return *this;
}

MultipartForm& MultipartForm::add_file_from_path(
    std::string name, std::filesystem::path path, std::optional<std::string> file_name, std::optional<std::string> content_type)
{
    // The content must stay a filesystem path here: as a string, build_mime would send the path's
    // text instead of the file.
    m_parts.push_back({std::move(name), std::move(path), std::move(file_name), std::move(content_type)});
    return *this;
}

// The view points into this response's headers and must not outlive them. A header present with an
// empty value gives an empty view, an absent one nullopt.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const
{
    for (auto const& header : headers) {
        if (core::equals_ignoring_ascii_case(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

// The state that copies of a client have in common. Only the idle list changes after build, so
// only it needs the mutex; transfers run without holding it.
struct HttpClient::Shared {
    // Returns a handle to the pool however a request ends.
    class Lease {
    public:
        Lease(Shared& shared, EasyHandle handle)
            : m_shared(shared)
            , m_handle(std::move(handle))
        {
        }
        ~Lease() { m_shared.release(std::move(m_handle)); }
        // One lease stands for one return to the pool; deleting the copy operations also rules out
        // moves, so no second lease can end up with the handle.
        Lease(Lease const&) = delete;
        Lease& operator=(Lease const&) = delete;

        CURL* get() const { return m_handle.get(); }

    private:
        Shared& m_shared;
        EasyHandle m_handle;
    };

    // Written by build before the first client exists and only read afterwards, so threads may
    // read it without the lock.
    HttpProfile profile;
    std::mutex mutex;
    std::vector<EasyHandle> idle_handles; // guarded by mutex

    // Takes the handle released last, or makes a new one when none is idle. Callers never wait for
    // a handle, so the idle limit does not bound parallel requests: six at once use six handles,
    // of which four are kept afterwards and two closed.
    AppResult<EasyHandle> acquire()
    {
        {
            std::lock_guard lock(mutex);
            if (!idle_handles.empty()) {
                EasyHandle handle = std::move(idle_handles.back());
                idle_handles.pop_back();
                return handle;
            }
        }
        EasyHandle handle(curl_easy_init());
        if (!handle)
            return app_error(std::string(kTransferHandleUnavailable));
        return handle;
    }

    void release(EasyHandle handle)
    {
        // Drops the finished request's options (they point into its stack
        // frame); the handle's connections stay open for reuse.
        curl_easy_reset(handle.get());
        // A handle over the limit stays in the parameter, which is destroyed after this guard, so
        // closing its connections does not hold up other threads.
        std::lock_guard lock(mutex);
        if (idle_handles.size() < kMaxIdleHandles)
            idle_handles.push_back(std::move(handle));
    }

    AppResult<HttpResponse> perform(HttpRequest const& request, ChunkSink const* sink, HeadSink const* head = nullptr);
};

// Blocks until the transfer ends. A null `sink` collects the body in the response; `head` is
// looked at only when there is a sink.
AppResult<HttpResponse> HttpClient::Shared::perform(HttpRequest const& request, ChunkSink const* sink, HeadSink const* head)
{
    // Declared first and so destroyed last: the form, the header list and the receiver are gone
    // only after the transfer, and the handle is reset before another request can lease it.
    Lease lease(*this, TRY(acquire()));
    CURL* handle = lease.get();

    HttpResponse response;
    BodyReceiver receiver {&response.body, sink, std::nullopt, head, handle};
    // Starts empty, so an untouched buffer later shows that the library had no detailed text to
    // give.
    char error_buffer[CURL_ERROR_SIZE] = {};
    HeaderList header_list = TRY(build_header_list(request.headers));
    MimeHandle mime;

    OptionSetter set(handle);
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_HTTPHEADER, header_list.get());
    set(CURLOPT_WRITEFUNCTION, receive_body);
    set(CURLOPT_WRITEDATA, &receiver);

    // The request's own limit wins over the profile's: 5 s against a profile's 60 s sets 5000. A
    // zero count means no limit to the library, not an immediate time-out.
    if (auto timeout = request.timeout ? request.timeout : profile.total_timeout)
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout->count()));
    // Progress calls are off by default, so NOPROGRESS must be cleared for check_stop to run. The
    // cast only satisfies the void pointer; check_stop reads the token as const.
    if (request.stop.stop_possible()) {
        set(CURLOPT_XFERINFOFUNCTION, check_stop);
        set(CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&request.stop));
        set(CURLOPT_NOPROGRESS, 0L);
    }
    if (profile.connect_timeout)
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(profile.connect_timeout->count()));
    if (profile.user_agent)
        set(CURLOPT_USERAGENT, profile.user_agent->c_str());
    if (profile.http1_only)
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Both are needed: the first closes the connection after this transfer, the second refuses one
    // left open earlier.
    if (!profile.keep_idle_connections) {
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_FRESH_CONNECT, 1L);
    }
    // Asks for compressed answers and decodes them; otherwise no coding is asked for and the bytes
    // arrive as the server encoded them.
    if (profile.automatic_decompression)
        set(CURLOPT_ACCEPT_ENCODING, ""); // every coding this build of the library decodes
    else
        set(CURLOPT_HTTP_CONTENT_DECODING, 0L);

    // True for an empty string too. A GET that carries a body must then be named explicitly, since
    // the body options would turn it into a POST.
    bool const has_body = !std::holds_alternative<std::monostate>(request.body);
    if (auto const* form = std::get_if<MultipartForm>(&request.body)) {
        // Stored in the outer variable, since the library keeps only a pointer and the form must
        // survive this block.
        mime = TRY(build_mime(handle, *form));
        set(CURLOPT_MIMEPOST, mime.get());
    } else if (auto const* bytes = std::get_if<std::string>(&request.body)) {
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
        set(CURLOPT_POSTFIELDS, bytes->data());
    } else if (request.method == HttpMethod::Post || request.method == HttpMethod::Put || request.method == HttpMethod::Patch) {
        // Without body data the library would read the request body from stdin.
        set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t {0});
        set(CURLOPT_POSTFIELDS, "");
    }
    // Body options make the request a POST; other methods are named explicitly.
    if (request.method == HttpMethod::Head)
        set(CURLOPT_NOBODY, 1L);
    else if (request.method != HttpMethod::Post && (request.method != HttpMethod::Get || has_body))
        set(CURLOPT_CUSTOMREQUEST, method_name(request.method));

    // The first refused option ends the request here, before anything is sent.
    if (set.result() != CURLE_OK)
        return app_error(curl_easy_strerror(set.result()));

    CURLcode const result = curl_easy_perform(handle);
    // Tested before the library's code, which for a refused chunk says no more than that writing
    // failed.
    if (receiver.failure)
        return app_error(std::move(*receiver.failure));
    if (result == CURLE_ABORTED_BY_CALLBACK && request.stop.stop_requested())
        return app_error(std::string(kTransferStopped));
    if (result != CURLE_OK)
        return app_error(error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(result));

    long status = 0;
    // This text belongs to the handle, so it is copied into the response before the lease gives
    // the handle back.
    char* effective_url = nullptr;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective_url);
    response.status = static_cast<int>(status);
    response.effective_url = effective_url != nullptr ? effective_url : request.url;
    response.headers = final_response_headers(handle);
    return response;
}

HttpClient::HttpClient(std::shared_ptr<Shared> shared)
    : m_shared(std::move(shared))
{
}

// The way to obtain a new client, as the constructor is private. Global set-up comes before the
// first handle, and either failure is put into the caller's format.
AppResult<HttpClient> HttpClient::build(HttpProfile profile, std::string_view failure_format)
{
    auto fail = [&](std::string_view reason) { return format_error(failure_format, reason); };
    if (CURLcode result = global_init_result(); result != CURLE_OK)
        return fail(curl_easy_strerror(result));

    auto shared = std::make_shared<Shared>();
    shared->profile = std::move(profile);
    // A first handle proves the library can set up a transfer; it seeds the pool.
    auto handle = shared->acquire();
    if (!handle)
        return fail(handle.error().message);
    shared->release(std::move(*handle));
    return HttpClient(std::move(shared));
}

// The null sink makes receive_body gather the whole body in memory.
AppResult<HttpResponse> HttpClient::send(HttpRequest const& request) const { return m_shared->perform(request, nullptr); }

AppResult<HttpResponse> HttpClient::send_streaming(HttpRequest const& request, ChunkSink const& sink) const
{
    // Passing the sink's address is enough because perform does not return before the transfer is
    // over.
    return m_shared->perform(request, &sink);
}

AppResult<HttpResponse> HttpClient::send_streaming(HttpRequest const& request, HeadSink const& head, ChunkSink const& sink) const
{
    return m_shared->perform(request, &sink, &head);
}

// The reference stays valid while any copy of this client lives.
HttpProfile const& HttpClient::profile() const { return m_shared->profile; }

// The total limit covers connecting and the whole body, so a request here fails after 60 s even
// while data is still arriving.
HttpProfile comfyui_profile() { return {.total_timeout = 60s, .connect_timeout = 5s}; }

HttpProfile cloud_api_profile() { return {.total_timeout = 15s, .connect_timeout = 10s}; }

HttpProfile runtime_health_profile() { return {.total_timeout = 2s, .connect_timeout = 2s}; }

// Each transfer gets a fresh connection, and a body the server encoded is delivered still encoded.
HttpProfile preparation_download_profile()
{
    return {
        .total_timeout = 300s,
        .connect_timeout = 45s,
        .user_agent = std::string(kPreparationDownloadUserAgent),
        .http1_only = true,
        .keep_idle_connections = false,
        .automatic_decompression = false,
    };
}

AppResult<HttpClient> comfyui_client() { return HttpClient::build(comfyui_profile(), kComfyuiClientFailure); }

AppResult<HttpClient> cloud_api_client() { return HttpClient::build(cloud_api_profile(), kCloudApiClientFailure); }

AppResult<HttpClient> runtime_health_client() { return HttpClient::build(runtime_health_profile(), kRuntimeHealthClientFailure); }

AppResult<HttpClient> preparation_download_client()
{
    return HttpClient::build(preparation_download_profile(), kPreparationDownloadClientFailure);
}

} // namespace velmora::infra::http
