#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "infra/app_log.h"
#include "infra/config/app_config.h"
#include "infra/config/app_paths.h"
#include "infra/db/database.h"

namespace {

constexpr std::string_view kFatalInitState = "failed to initialize application state: {}";

} // namespace

int main()
{
    using namespace velmora;
    namespace app_log = infra::app_log;

    infra::config::load_dotenv_files();
    app_log::bootstrap_note("application starting");
    app_log::attach_log(app_log::logs_dir());

    app_log::bootstrap_note("AppState: opening database");
    auto database_path = infra::db::default_database_path();
    auto database = infra::db::Database::open(database_path);
    if (!database) {
        std::fputs(fmt::format(fmt::runtime(kFatalInitState), database.error().debug()).append("\n").c_str(), stderr);
        return 101;
    }
    app_log::bootstrap_note("AppState: loading config");
    auto config = infra::config::AppConfig::load();
    if (!config) {
        std::fputs(fmt::format(fmt::runtime(kFatalInitState), config.error().debug()).append("\n").c_str(), stderr);
        return 101;
    }

    app_log::go_live();
    app_log::info(app_log::kTargetApp, "application root: {}", infra::config::app_root_dir().string());
    app_log::info(app_log::kTargetApp, "database: {}", database_path.string());
    app_log::info(app_log::kTargetApp, "log file: {}", app_log::app_log_file_path().string());
    app_log::info(app_log::kTargetApp, "comfyui base url: {}; cloud api base url: {}", config->comfyui_base_url,
                  config->cloud_api_base_url);
    return 0;
}
