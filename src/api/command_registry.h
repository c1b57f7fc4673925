#pragma once

#include <memory>

#include "api/dispatcher.h"
#include "infra/launcher.h"

namespace velmora::api {

// The body of every command of the table, by name. `launcher` opens folders,
// files and URLs for the file commands.
CommandRegistry build_command_registry(std::shared_ptr<infra::Launcher> launcher);

} // namespace velmora::api
