#include "shell/webkit_scheme_io.h"

#include <memory>

#include <webkit2/webkit2.h>

#include "shell/shell_texts.h"

namespace velmora::shell {

namespace {

using MainThreadJob = std::function<void()>;

gboolean run_main_thread_job(gpointer data)
{
    (*static_cast<MainThreadJob*>(data))();
    return G_SOURCE_REMOVE;
}

void delete_main_thread_job(gpointer data) { delete static_cast<MainThreadJob*>(data); }

void append_header(char const* name, char const* value, gpointer data)
{
    static_cast<HeaderList*>(data)->emplace_back(name, value);
}

// Holds a reference on the request until `done` has run.
struct BodyRead {
    SchemeRequest* request;
    std::function<void(core::AppResult<std::string>)> done;
};

void on_body_read(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    auto* sink = G_OUTPUT_STREAM(source);
    GError* error = nullptr;
    if (g_output_stream_splice_finish(sink, result, &error) < 0) {
        std::string message = error->message;
        g_error_free(error);
        g_object_unref(sink);
        read->done(core::app_error(std::move(message)));
        g_object_unref(read->request);
        return;
    }
    auto* memory = G_MEMORY_OUTPUT_STREAM(sink);
    std::string body(static_cast<char const*>(g_memory_output_stream_get_data(memory)), g_memory_output_stream_get_data_size(memory));
    g_object_unref(sink);
    read->done(std::move(body));
    g_object_unref(read->request);
}

} // namespace

void post_to_main_thread(std::function<void()> job)
{
    g_idle_add_full(G_PRIORITY_DEFAULT, run_main_thread_job, new MainThreadJob(std::move(job)), delete_main_thread_job);
}

void finish_scheme_request(SchemeRequest* request, ShellResponse response)
{
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes =
        g_bytes_new_with_free_func(body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* reply = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    g_object_unref(stream);
    g_bytes_unref(bytes);

    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status), nullptr);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto const& [name, value] : response.headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (auto const content_type = find_header(response.headers, kHeaderContentType))
        webkit_uri_scheme_response_set_content_type(reply, std::string(*content_type).c_str());
    webkit_uri_scheme_response_set_http_headers(reply, headers);
    webkit_uri_scheme_request_finish_with_response(request, reply);
    g_object_unref(reply);
}

void finish_scheme_request_later(SchemeRequest* request, ShellResponse response)
{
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
    g_object_unref(body);
}

} // namespace velmora::shell
