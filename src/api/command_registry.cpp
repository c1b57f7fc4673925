/*
 * Turns each row of the command table into callable bodies for the dispatcher, registering
 * optional held and inline entries beside them.
 */
#include "api/command_registry.h"

namespace velmora::api {

CommandRegistry build_command_registry(std::shared_ptr<infra::Launcher> launcher)
{
    CommandRegistry registry;
    for (auto const& spec : command_table()) {
        // The row is static, so a reference lasts; the copied pointer keeps the launcher alive.
        registry.add(spec.name, [&spec, launcher](app::AppState const& state, infra::json::Value const& argument) {
            return spec.handler->run(CommandContext {spec.name, state, *launcher}, argument);
        });
        if (spec.handler->run_held)
            registry.add_held(spec.name, spec.handler->run_held);
        if (spec.handler->answers_inline)
            registry.add_inline(spec.name, spec.handler->answers_inline);
    }
    return registry;
}

} // namespace velmora::api
