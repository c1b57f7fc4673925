/*
 * Connects WebKit's custom scheme requests to the shell's transport-neutral responses. Request
 * headers and bodies are copied into plain C++ values, and a response goes back as a GInputStream
 * that pulls its bytes through read_body. Work from other threads reaches WebKit by being posted
 * to the main loop. Much of the care here goes into GObject references: asynchronous steps hold
 * one on the request until they are finished with it.
 */
#include "shell/webkit_scheme_io.h"

#include <memory>
#include <utility>

#include <webkit2/webkit2.h>

#include "shell/shell_texts.h"

namespace velmora::shell {

namespace {

using MainThreadJob = std::function<void()>;

// Removing the source makes the job run once; GLib then calls the delete function below, which
// frees it.
gboolean run_main_thread_job(gpointer data)
{
    (*static_cast<MainThreadJob*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_main_thread_job(gpointer data) { delete static_cast<MainThreadJob*>(data); }

void append_header(char const* name, char const* value, gpointer data) { static_cast<HeaderList*>(data)->emplace_back(name, value); }

// Holds a reference on the request until `done` has run.
struct BodyRead {
    SchemeRequest* request;
    std::function<void(core::AppResult<std::string>)> done;
};

// Owns the BodyRead, the sink and one reference on the request, and must release them on both
// paths. The request goes last, since `done` may still use it.
void on_body_read(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    auto* sink = G_OUTPUT_STREAM(source);
    GError* error = nullptr;
    if (g_output_stream_splice_finish(sink, result, &error) < 0) {
        // Copied first, because the text belongs to the error freed next.
        std::string message = error->message;
        g_error_free(error);
        g_object_unref(sink);
        read->done(core::app_error(std::move(message)));
        g_object_unref(read->request);
        return;
    }
    auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
    // The bytes belong to the sink, so they are copied before it is released.
    std::string body(static_cast<char const*>(g_memory_output_stream_get_data(memory)), g_memory_output_stream_get_data_size(memory));
    g_object_unref(sink);
    read->done(std::move(body));
    g_object_unref(read->request);
}

// A GInputStream over a response body whose file parts are read, and whose
// streamed text is made, as WebKit pulls them (on GIO's worker threads), so a
// large file or a long answer never sits in memory.
struct BodyStream {
    // The parent must come first: GObject treats a pointer to this struct as a pointer to its
    // parent. The response is a raw pointer because GObject allocates the instance without running
    // C++ constructors or destructors.
    GInputStream parent;
    ShellResponse* response;
    std::uint64_t position;
};

struct BodyStreamClass {
    GInputStreamClass parent_class;
};

G_DEFINE_TYPE(BodyStream, body_stream, G_TYPE_INPUT_STREAM)

gssize body_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error)
{
    auto* self = reinterpret_cast<BodyStream*>(stream);
    // Returns 0 at the end of the body, which GIO also takes as the end of the stream. A short
    // count is fine, as the position moves by what was really read and so stays in step with a
    // streamed body.
    auto const read = read_body(*self->response, self->position, static_cast<char*>(buffer), count);
    if (!read) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, read.error().message.c_str());
        return -1;
    }
    self->position += *read;
    return static_cast<gssize>(*read);
}

// Deleting the response lets go of its files and text source. The parent's finalize must still run
// afterwards for its own part of the instance.
void body_stream_finalize(GObject* object)
{
    delete reinterpret_cast<BodyStream*>(object)->response;
    G_OBJECT_CLASS(body_stream_parent_class)->finalize(object);
}

void body_stream_class_init(BodyStreamClass* klass)
{
    G_INPUT_STREAM_CLASS(klass)->read_fn = body_stream_read;
    G_OBJECT_CLASS(klass)->finalize = body_stream_finalize;
}

void body_stream_init(BodyStream* self)
{
    self->response = nullptr;
    self->position = 0;
}

// Takes over the response; the caller owns the one reference to the returned stream.
GInputStream* body_stream_new(ShellResponse response)
{
    auto* stream = static_cast<BodyStream*>(g_object_new(body_stream_get_type(), nullptr));
    stream->response = new ShellResponse(std::move(response));
    return G_INPUT_STREAM(stream);
}

} // namespace

// Can be called from any thread. The default priority replaces the lower one usual for idle
// sources, so the job does not wait behind all other main loop work.
void post_to_main_thread(std::function<void()> job)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_thread_job, new MainThreadJob(std::move(job)), delete_main_thread_job);
}

// Must run on the main thread. It leaves the caller's reference on the request alone.
void finish_scheme_request(SchemeRequest* request, ShellResponse response)
{
    auto const status = static_cast<guint>(response.status);
    // Status, headers and length are all taken out before the response moves into the stream.
    HeaderList const headers = std::exchange(response.headers, {});
    // -1: a streamed body's length is known only at its end.
    auto const length = response.streamed ? gint64 {-1} : static_cast<gint64>(body_length(response));
    GInputStream* stream = body_stream_new(std::move(response));
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, length);
    // The reply holds its own reference, so the stream lives as long as the reply needs it.
    g_object_unref(stream);

    webkit_uri_scheme_response_set_status(reply, status, nullptr);
    SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // Appending, unlike replacing, keeps repeated headers such as two of the same name.
    for (auto const& [name, value] : headers)
        soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    if (auto const content_type = find_header(headers, kHeaderContentType))
        webkit_uri_scheme_response_set_content_type(reply, std::string(*content_type).c_str());
    // The reply takes ownership of the headers here, so they are not freed afterwards.
    webkit_uri_scheme_response_set_http_headers(reply, soup_headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
}

// Uses up one reference on the request, which the caller must have taken before, so that the
// request is still alive when the job runs.
void finish_scheme_request_later(SchemeRequest* request, ShellResponse response)
{
    // std::function needs a copyable job; sharing the response makes such copies cheap and lets
    // the job move the body out.
    auto shared = std::make_shared<ShellResponse>(std::move(response));
    post_to_main_thread([request, shared] {
        finish_scheme_request(request, std::move(*shared));
        g_object_unref(request);
    });
}

HeaderList scheme_request_headers(SchemeRequest* request)
{
    HeaderList headers;
    if (SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request))
        soup_message_headers_foreach(soup_headers, append_header, &headers);
    return headers;
}

// Without a body, `done` runs before this returns; otherwise it runs later from the main loop.
// Callers must cope with both.
void read_scheme_request_body(SchemeRequest* request, std::function<void(core::AppResult<std::string>)> done)
{
    GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
    if (!body) {
        done(std::string());
        return;
    }
    GOutputStream* sink = g_memory_output_stream_new_resizable();
    auto* read = new BodyRead {WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)), std::move(done)};
    auto const flags = static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET);
    g_output_stream_splice_async(sink, body, flags, G_PRIORITY_DEFAULT, nullptr, on_body_read, read);
    // The splice keeps its own references to both streams. The one on the sink stays for
    // on_body_read to release.
    g_object_unref(body);
}

} // namespace velmora::shell
