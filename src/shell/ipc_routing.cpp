/*
 * Checks an IPC command's name, then answers it from the shell's own calls or passes it to the
 * dispatcher, calling `done` once on either path.
 */
#include "shell/ipc_routing.h"

#include "core/base/text.h"
#include "infra/percent_encoding.h"
#include "shell/shell_texts.h"

namespace velmora::shell {

void route_ipc_call(api::Dispatcher const& dispatcher, ShellServices const& services, std::string_view command, std::string_view body,
    ShellCallRefusal const& refusal, ResponseSink done)
{
    auto const decoded = infra::percent_decode(command);
    if (!decoded || !core::is_valid_utf8(*decoded)) {
        done(ShellResponse {
            .status = 404, .headers = {{std::string(kHeaderContentType), "text/plain"}}, .body = std::string(kCommandNameInvalid)});
        return;
    }
    auto const& name = *decoded;
    if (!name.starts_with(kShellCallPrefix)) {
        // Passes the encoded command, not `name`, because handle_ipc_request decodes it itself: a
        // second decoding would turn "%2541" into "A" instead of "%41".
        handle_ipc_request(dispatcher, command, body, std::move(done));
        return;
    }
    auto answer = answer_common_shell_call(services, name, body);
    if (!answer)
        answer = std::unexpected(refusal(name));
    done(encode_answer(*answer));
}

} // namespace velmora::shell
