#include "shell/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string_view>

#include <unistd.h>

#include <fmt/format.h>

#include "api/command_registry.h"
#include "app_state/app_state.h"
#include "core/base/text.h"
#include "infra/app_log.h"
#include "infra/config/app_paths.h"
#include "infra/config/env_file.h"
#include "infra/secret_store.h"
#include "shell/headless_shell.h"

namespace velmora::shell {

namespace app_log = infra::app_log;

namespace {

constexpr std::string_view kTargetLib = "velmora_ai_lib";
constexpr std::string_view kFatalState = "failed to initialize application state: {}\n";
constexpr std::string_view kFatalBackgroundWork = "failed to start the task workers: {}\n";
constexpr std::string_view kUsage = "usage: velmora-ai [--serve [--port N]]\n";
constexpr std::string_view kWindowHostFailed = "failed to start the window host {}: {}\n";
constexpr std::string_view kWindowHostName = "velmora-ai-window";
constexpr std::string_view kWindowReady = "薇蔓 AI 窗口已就绪";
constexpr std::string_view kAppLogAt = "应用日志: {}";
constexpr std::string_view kComfyLogsAt = "ComfyUI 日志目录: {} (comfyui.stdout.log / comfyui.stderr.log / runtime-events.jsonl)";
constexpr std::string_view kLogThreadsAtExit = "threads running at exit: {}";
constexpr int kExitUsage = 2;

struct Arguments {
    bool serve = false;
    HeadlessOptions headless;
};

std::optional<Arguments> parse_arguments(int argc, char** argv)
{
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--serve") {
            arguments.serve = true;
        } else if (argument == "--port" && i + 1 < argc) {
            auto port = core::parse_unsigned_decimal(argv[++i]);
            if (!port || *port > 65535)
                return std::nullopt;
            arguments.headless.port = static_cast<std::uint16_t>(*port);
        } else {
            return std::nullopt;
        }
    }
    return arguments;
}

void log_setup_lines()
{
    app_log::info(kTargetLib, "{}", kWindowReady);
    app_log::info(kTargetLib, fmt::runtime(kAppLogAt), app_log::app_log_file_path().string());
    auto comfy_logs = infra::config::app_root_dir() / infra::config::kLocalFolder / "data" / "logs";
    app_log::info(kTargetLib, fmt::runtime(kComfyLogsAt), comfy_logs.string());
}

// Replaces this process with the window executable installed beside it,
// keeping the pid and the arguments; returns only when that fails.
int exec_window_host(char** argv)
{
    std::error_code error;
    auto const self = std::filesystem::read_symlink("/proc/self/exe", error);
    auto const host = self.parent_path() / kWindowHostName;
    ::execv(host.c_str(), argv);
    std::fputs(fmt::format(fmt::runtime(kWindowHostFailed), host.string(), std::strerror(errno)).c_str(), stderr);
    return kExitFatal;
}

std::size_t running_thread_count()
{
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end; task.increment(error))
        ++count;
    return count;
}

// The application from its state to the end of its shell. When it returns,
// the background work, the command pools and the state (with the database)
// are gone, in that order.
int run_application(Arguments const& arguments, WindowHost window_host)
{
    auto state = app::AppState::create();
    if (!state) {
        std::fputs(fmt::format(fmt::runtime(kFatalState), state.error().debug()).c_str(), stderr);
        return kExitFatal;
    }
    auto background = state->start_background_work();
    if (!background) {
        std::fputs(fmt::format(fmt::runtime(kFatalBackgroundWork), background.error().debug()).c_str(), stderr);
        return kExitFatal;
    }

    auto executors = std::make_shared<api::CommandExecutors>();
    auto launcher = std::make_shared<infra::SystemLauncher>(background->jobs().opened_programs);
    api::Dispatcher dispatcher(*state, executors, api::build_command_registry(std::move(launcher)));

    std::once_flag shutdown_flag;
    ShellEnvironment environment {
        .dispatcher = dispatcher,
        .on_built = [] { app_log::go_live(); },
        .on_setup = [] { log_setup_lines(); },
        // The jobs see the stop before the runtime goes: a run cut short by
        // it writes no failure.
        .shutdown_once =
            [&] {
                std::call_once(shutdown_flag, [&] {
                    background->request_stop();
                    state->shutdown_runtime();
                });
            },
    };
    // The session record sits beside the task tokens, through a store handle of its own.
    auto secrets_folder = infra::config::secrets_dir_for(infra::config::default_database_path());
    ShellServices const services {.cloud_api_base_url = state->config().cloud_api_base_url,
        .secret_store = infra::SecretStore::open(secrets_folder, infra::SecretBackend::Auto),
        .website_base_url = state->config().website_base_url};
    int status = arguments.serve ? run_headless_shell(environment, arguments.headless, services) : window_host(environment, services);
    environment.shutdown_once();
    // Joined while the database is open; it closes with the state.
    background->stop();
    return status;
}

} // namespace

int run(int argc, char** argv, WindowHost window_host)
{
    auto arguments = parse_arguments(argc, argv);
    if (!arguments) {
        std::fputs(kUsage.data(), stderr);
        return kExitUsage;
    }
    if (!arguments->serve && !window_host)
        return exec_window_host(argv);

    infra::config::load_dotenv_files();
    app_log::bootstrap_note("application starting");
    app_log::attach_log(app_log::logs_dir());

    int const status = run_application(*arguments, window_host);
    // Every thread the application started has been joined by now.
    app_log::info(kTargetLib, fmt::runtime(kLogThreadsAtExit), running_thread_count());
    return status;
}

} // namespace velmora::shell
