/*
 * Runs the product preparation commands through a dispatcher and compares their answers, as text,
 * with exact JSON or error messages. Each test gets its own temp folder, into which the fixture
 * writes a catalog cache and a config file before it creates the application state. Tests seed
 * records straight through the state's preparation manager and read them back through the
 * commands, or run a command and look at the manager, so both sides work on the same records.
 * Payloads come as objects with named fields and as arrays with the fields in order.
 */
#include "api/preparation.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "api/command_registry.h"
#include "products/catalog_test_support.h"
#include "support/app_fixture.h"
#include "support/runtime_bundle.h"
#include "support/temp_dir.h"

using namespace velmora;
namespace catalog = velmora::testing::catalog;

namespace {

// An application state over a cached catalog with a cloud product and a
// local one whose engine and workflow are absent.
class PreparationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The data root lies inside the temp folder and is named in the config below, which is how
        // the state finds the cache written here.
        auto const data = m_temp / "data";
        // The cache and the config have to exist before the state is created. The local product
        // points to package "p@1", which is the id "p" and the version "1" of the one package in
        // the snapshot.
        velmora::testing::write_file(data / "cache/product-catalog.json",
            catalog::snapshot_text(
                {catalog::product_text("cloud.a"), catalog::product_text("local.a", R"(,"productPackageRef":"p@1")", "local")},
                {catalog::package_text("p", "1", "local.a")}));
        // No cloud answers at this address, so a start-up sync cannot replace the two cached
        // products while a test runs.
        velmora::testing::write_file(m_temp / ".local/app_config.json",
            nlohmann::json({{"cloud_api_base_url", catalog::refusing_base_url()}, {"runtime", {{"data_root", data.string()}}}}).dump());
        auto state = app::AppState::create({.database_path = m_temp / ".local/app.db"});
        ASSERT_TRUE(state.has_value()) << state.error().message;
        m_state = std::make_unique<app::AppState>(std::move(*state));
        m_dispatcher = std::make_unique<api::Dispatcher>(*m_state, std::make_shared<api::CommandExecutors>(2, 4),
            api::build_command_registry(std::make_shared<infra::RecordingLauncher>()));
    }

    // Folds both outcomes into one string, so a table of cases can hold replies and errors alike.
    // Dumped JSON cannot begin with "error: ", so the two are not confused.
    std::string answer_text(std::string_view name, std::string_view body)
    {
        auto answer = velmora::testing::call_command(*m_dispatcher, name, body);
        return answer ? answer->dump() : "error: " + answer.error();
    }

    // Members are destroyed in reverse order: the dispatcher goes first, then the state it was
    // built on, and the temp folder with the database last.
    velmora::testing::TempDir m_temp;
    std::unique_ptr<app::AppState> m_state;
    std::unique_ptr<api::Dispatcher> m_dispatcher;
};

} // namespace

TEST_F(PreparationCommandsTest, status_answers_the_readiness_record)
{
    // Compared as text, so the order of the keys counts as well as their values. The message joins
    // its two reasons with "|", and they match the two flags that are true.
    auto const not_ready
        = R"({"productType":"local.a","executionMode":"local","status":"not_ready",)"
          R"("message":"notReadyReasons:reasonRuntimeNotReady|reasonWorkflowMissing","productPackageRef":"p@1",)"
          R"("missingRuntime":true,"missingWorkflow":true,"missingModels":[],"missingCustomNodes":[],"missingPythonPackages":[]})";
    struct Case {
        char const* body;
        std::string answer;
    };
    // The local product gives the same record with lightweight absent, true or null in second
    // place. The cloud product is ready at once and has a null package reference, with nothing
    // missing.
    for (auto const& item : std::vector<Case> {
             {R"({"payload":{"productType":"local.a"}})", not_ready},
             {R"({"payload":{"productType":"local.a","lightweight":true}})", not_ready},
             {R"({"payload":["local.a",null]})", not_ready},
             {R"({"payload":{"productType":"cloud.a"}})",
                 R"({"productType":"cloud.a","executionMode":"cloud","status":"ready","message":"cloudNoLocalRuntime",)"
                 R"("productPackageRef":null,"missingRuntime":false,"missingWorkflow":false,"missingModels":[],)"
                 R"("missingCustomNodes":[],"missingPythonPackages":[]})"},
             {R"({"payload":{"productType":"nobody"}})", "error: product not found: nobody"},
         }) {
        EXPECT_EQ(answer_text("get_product_preparation_status", item.body), item.answer) << item.body;
    }
    // A string is not taken for a boolean, and a missing productType is an error too. Only the
    // prefix is compared here, not the wording.
    EXPECT_TRUE(answer_text("get_product_preparation_status", R"({"payload":{"productType":"local.a","lightweight":"yes"}})")
                    .starts_with("error: "));
    EXPECT_TRUE(answer_text("get_product_preparation_status", R"({"payload":{}})").starts_with("error: "));
}

TEST_F(PreparationCommandsTest, progress_is_null_until_a_run_is_queued_and_then_the_status_is_preparing)
{
    // Having no record is a normal answer, JSON null, and not an error.
    EXPECT_EQ(answer_text("get_product_preparation_progress", R"({"payload":{"productType":"local.a"}})"), "null");
    // Queued through the manager and not by prepare_product, so no run is started that could move
    // the record on before it is read.
    m_state->preparation_manager().queue_progress("local.a", "queuedWaiting");
    auto const progress = nlohmann::json::parse(answer_text("get_product_preparation_progress", R"({"payload":["local.a"]})"));
    EXPECT_EQ(progress["productType"], "local.a");
    EXPECT_EQ(progress["message"], "queuedWaiting");
    EXPECT_EQ(progress["running"], true);
    // A running record takes over the status: its message is passed on, and missingRuntime is
    // false although the same product reports true when nothing is queued.
    auto const status = nlohmann::json::parse(answer_text("get_product_preparation_status", R"({"payload":{"productType":"local.a"}})"));
    EXPECT_EQ(status["status"], "preparing");
    EXPECT_EQ(status["message"], "queuedWaiting");
    EXPECT_EQ(status["missingRuntime"], false);
    EXPECT_TRUE(answer_text("get_product_preparation_progress", R"({"payload":{"productType":5}})").starts_with("error: "));
}

TEST_F(PreparationCommandsTest, prepare_and_cancel_answer_null_and_act_on_the_record)
{
    auto const& preparation = m_state->preparation_manager();
    // This record must exist before prepare_product is called. It counts as running, so the
    // command answers null and leaves it as it was; the unknown field "extra" is ignored.
    preparation.queue_progress("local.a", "queuedWaiting");
    auto const queued = preparation.get_progress("local.a");
    EXPECT_EQ(answer_text("prepare_product", R"({"payload":{"productType":"local.a","extra":1}})"), "null");
    EXPECT_EQ(preparation.get_progress("local.a"), queued) << "a running record starts no second run";

    EXPECT_EQ(answer_text("cancel_prepare_product", R"({"payload":["local.a"]})"), "null");
    // Cancelling a queued run keeps its record and changes the message. For a product without a
    // record, as cloud.a below, it answers null and creates none.
    EXPECT_EQ(preparation.get_progress("local.a")->message, "cancelRequested");
    EXPECT_EQ(answer_text("cancel_prepare_product", R"({"payload":{"productType":"cloud.a"}})"), "null");
    EXPECT_EQ(preparation.get_progress("cloud.a"), std::nullopt);

    // Missing, null and wrongly typed product types, and a body with no payload at all, are errors
    // for both commands.
    for (auto const* body : {R"({"payload":{}})", R"({"payload":{"productType":null}})", R"({"payload":{"productType":5}})", R"({})"}) {
        EXPECT_TRUE(answer_text("prepare_product", body).starts_with("error: ")) << body;
        EXPECT_TRUE(answer_text("cancel_prepare_product", body).starts_with("error: ")) << body;
    }
}

TEST_F(PreparationCommandsTest, history_lists_one_product_or_all_newest_first)
{
    auto const& preparation = m_state->preparation_manager();
    // Queues and then fails one run for each product, local.a first, so newest first means cloud.a
    // before local.a.
    for (auto const* type : {"local.a", "cloud.a"}) {
        preparation.queue_progress(type, "queuedWaiting");
        preparation.fail_progress(type, "boom");
        // Sets the two runs apart in time, so the expected order does not hang on equal
        // timestamps.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Reduces an answer to its product types in listed order. An error text is not JSON, so
    // parsing it throws and fails the test.
    auto const types = [&](std::string_view body) {
        std::vector<std::string> listed;
        auto const answer = nlohmann::json::parse(answer_text("list_product_preparation_history", body));
        for (auto const& run : answer)
            listed.push_back(run.at("productType"));
        return listed;
    };
    using Types = std::vector<std::string>;
    EXPECT_EQ(types(R"({"payload":{}})"), (Types {"cloud.a", "local.a"}));
    // A null productType lists every product, as a missing one does.
    EXPECT_EQ(types(R"({"payload":{"productType":null}})"), (Types {"cloud.a", "local.a"}));
    EXPECT_EQ(types(R"({"payload":{"productType":"local.a"}})"), (Types {"local.a"}));
    EXPECT_EQ(types(R"({"payload":["local.a"]})"), (Types {"local.a"}));
    auto const run = nlohmann::json::parse(answer_text("list_product_preparation_history", R"({"payload":["cloud.a"]})")).at(0);
    EXPECT_EQ(run.at("error"), "boom");
    // The error field holds the bare text given to fail_progress, while the log keeps the queue
    // message followed by the same text behind a prefix.
    EXPECT_EQ(run.at("logs"), nlohmann::json::array({"queuedWaiting", "preparationFailedLog:boom"}));
    EXPECT_TRUE(answer_text("list_product_preparation_history", R"({"payload":{"productType":1}})").starts_with("error: "));
}

TEST_F(PreparationCommandsTest, a_type_the_catalog_lacks_is_refused_in_short_and_nothing_is_stored)
{
    // Captures before the first command runs, so the size check at the end covers what the
    // commands log.
    catalog::LogCapture log("");
    // Adds up the files whose names start with "app.db", so data the database keeps in side files
    // of that prefix is counted too.
    auto const database_size = [&] {
        std::uintmax_t size = 0;
        for (auto const& entry : std::filesystem::directory_iterator(m_temp / ".local"))
            size += entry.path().filename().string().starts_with("app.db") ? entry.file_size() : 0;
        return size;
    };
    auto const size_before = database_size();
    // 10 * 1024 * 1024 is 10485760, the byte count the shortened error has to give.
    std::string const huge(10 * 1024 * 1024, 'x');
    struct Case {
        char const* label;
        // Raw JSON text with its quotes. The bytes FF FE could not come from a json value, because
        // dump() throws on invalid UTF-8.
        std::string type_json;
        // The whole answer; {0} is the command.
        std::string answer;
    };
    // A long name is cut to its first 64 bytes, followed by an ellipsis and its full size. Invalid
    // UTF-8 fails earlier, while the arguments are read, so that error names the command and not a
    // product.
    for (auto const& item : std::vector<Case> {
             {"unknown", R"("nobody")", "error: product not found: nobody"},
             {"empty", R"("")", "error: product not found: "},
             {"10 MB", "\"" + huge + "\"", "error: product not found: " + huge.substr(0, 64) + "… (10485760 bytes)"},
             {"invalid UTF-8", "\"a\xFF\xFE\"",
                 "error: invalid args `payload` for command `{0}`: command {0} expected a value for key payload but the IPC call used a "
                 "bytes payload"},
         }) {
        for (auto const* command : {"prepare_product", "cancel_prepare_product", "get_product_preparation_status",
                 "get_product_preparation_progress", "list_product_preparation_history"}) {
            // Compared in part, so that a whole echo is not printed whole.
            auto const answer = answer_text(command, R"({"payload":{"productType":)" + item.type_json + "}}");
            // Each expected text is shorter than 512 bytes, so an answer that runs on still
            // differs after the cut. The format string is known only at run time, hence
            // fmt::runtime.
            EXPECT_EQ(answer.substr(0, 512), fmt::format(fmt::runtime(item.answer), command))
                << command << " " << item.label << ", " << answer.size() << " bytes";
        }
    }
    auto const& repository = m_state->preparation_manager().repository();
    EXPECT_EQ(repository.list_progresses().value().size(), 0u);
    EXPECT_EQ(repository.list_history(std::nullopt).value().size(), 0u);
    // The allowed growth of 1 MiB is a tenth of the long name, so storing it even once would fail
    // here.
    EXPECT_LT(database_size(), size_before + 1024 * 1024);
    for (auto const& message : log.messages_containing(""))
        EXPECT_LT(message.size(), 1024u) << message.substr(0, 200);
}
