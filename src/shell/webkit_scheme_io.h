#pragma once

#include <functional>
#include <string>

#include "core/base/error.h"
#include "shell/shell_response.h"

struct _WebKitURISchemeRequest;

namespace velmora::shell {

using SchemeRequest = _WebKitURISchemeRequest;

// Runs `job` on the GTK main thread; callable from any thread.
void post_to_main_thread(std::function<void()> job);

// Answers a custom-scheme request. Main thread only.
void finish_scheme_request(SchemeRequest* request, ShellResponse response);

// Answers from any thread: the request is finished on the main thread, where
// the reference the caller holds on it is released.
void finish_scheme_request_later(SchemeRequest* request, ShellResponse response);

HeaderList scheme_request_headers(SchemeRequest* request);

// Reads the whole request body without blocking the main loop; `done` runs on
// the main thread with the bytes (empty when the request has none).
void read_scheme_request_body(SchemeRequest* request, std::function<void(core::AppResult<std::string>)> done);

} // namespace velmora::shell
