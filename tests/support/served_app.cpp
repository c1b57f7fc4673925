/*
 * Runs the application as a child process with --serve and talks to it as a client would. Both
 * constructors end in launch, which spawns the child, waits for the start URL on its standard
 * output and takes the base URL, secret and port from it; call depends on those. A reader thread
 * may then drain the pipe until stop ends the child, joins the thread and closes the descriptor,
 * in that order.
 */
#include "support/served_app.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

#include "core/image/pictures.h"

namespace velmora::testing {

namespace {

constexpr std::string_view kServingLine = "ZELQUOR is serving at ";
constexpr auto kStopDeadline = std::chrono::seconds(30);
// Generous bounds for a loaded machine; a healthy app needs a fraction of them.
constexpr auto kStartDeadline = std::chrono::seconds(60);
infra::http::HttpProfile const kCallProfile {.total_timeout = std::chrono::seconds(120), .connect_timeout = std::chrono::seconds(30)};

} // namespace

ServedApp::ServedApp(std::map<std::string, std::string> extra_environment, ConsoleReading reading)
{
    auto binary = m_temp / "prefix/bin/velmora-ai";
    std::filesystem::create_directories(binary.parent_path());
    std::filesystem::copy_file(VELMORA_BINARY, binary);
    // The image library goes beside it, as an installed copy has it.
    auto const images = std::filesystem::path(VELMORA_BINARY).parent_path() / core::image::kImageLibraryFile;
    std::filesystem::copy_file(images, binary.parent_path() / core::image::kImageLibraryFile);
    launch(binary, extra_environment, reading);
}

ServedApp::ServedApp(std::filesystem::path const& installed_binary, std::map<std::string, std::string> extra_environment)
{
    // The binary stays where it is, but the temporary folder still serves as its home and working
    // folder.
    launch(installed_binary, extra_environment, ConsoleReading::Drained);
}

void ServedApp::launch(
    std::filesystem::path const& binary, std::map<std::string, std::string> const& extra_environment, ConsoleReading reading)
{
    // This is the child's whole environment: nothing is inherited from the test process, and extra
    // entries replace these defaults.
    std::map<std::string, std::string> environment {
        {"HOME", m_temp.path().string()}, {"XDG_DATA_HOME", (m_temp / "xdg").string()}, {"PATH", "/usr/bin:/bin"}};
    for (auto& [key, value] : extra_environment)
        environment[key] = value;
    std::vector<std::string> env_texts;
    for (auto const& [key, value] : environment)
        env_texts.push_back(key + "=" + value);
    // Pointers are taken once env_texts is complete, because growing that vector could move the
    // strings they point into.
    std::vector<char*> env;
    for (auto& text : env_texts)
        env.push_back(text.data());
    env.push_back(nullptr);

    int out_pipe[2];
    // Close-on-exec keeps both pipe ends out of the app; the dup2 onto standard output clears the
    // flag for that copy alone.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, m_temp.path().c_str());
    std::string program = binary.string();
    std::vector<char*> argv {program.data(), const_cast<char*>("--serve"), nullptr};
    int spawned = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report end of stream after the app
    // exits.
    close(out_pipe[1]);
    m_stdout = out_pipe[0];
    if (spawned != 0)
        throw std::runtime_error("posix_spawn failed");

    std::string output;
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    std::size_t start = std::string::npos;
    // Log records come first on stdout; the start URL line follows them.
    while (start == std::string::npos || output.find('\n', start) == std::string::npos) {
        pollfd fd {m_stdout, POLLIN, 0};
        // Each poll gets the time left, so many small reads together still keep to kStartDeadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        char buffer[512];
        ssize_t count = 0;
        if (left <= 0 || poll(&fd, 1, static_cast<int>(left)) <= 0 || (count = read(m_stdout, buffer, sizeof buffer)) <= 0) {
            // A constructor that throws gets no destructor call, so the child must be stopped
            // here.
            stop();
            throw std::runtime_error("the app printed no start URL: " + output);
        }
        output.append(buffer, static_cast<std::size_t>(count));
        // The whole output is searched again, so a marker split between two reads is still found.
        start = output.find(kServingLine);
    }
    auto line_end = output.find('\n', start);
    m_start_url = output.substr(start + kServingLine.size(), line_end - start - kServingLine.size());
    auto token_at = m_start_url.find("?token=");
    m_base_url = m_start_url.substr(0, m_start_url.find('/', 7));
    m_secret = m_start_url.substr(token_at + 7);
    m_port = std::stoi(m_base_url.substr(m_base_url.rfind(':') + 1));
    if (reading == ConsoleReading::Drained)
        m_console_reader = std::thread([this] { drain_console(); });
}

void ServedApp::drain_console()
{
    // Children of the app may hold the pipe open after it exits, so the
    // thread also ends when told to.
    char buffer[65536];
    while (!m_stopping.load()) {
        pollfd fd {m_stdout, POLLIN, 0};
        // The 100 ms limit bounds how long stop waits for a silent pipe's thread to notice
        // m_stopping.
        int const ready = poll(&fd, 1, 100);
        if (ready <= 0)
            continue;
        ssize_t const count = read(m_stdout, buffer, sizeof buffer);
        if (count == 0 || (count < 0 && errno != EINTR))
            return;
    }
}

infra::http::HttpResponse ServedApp::call(std::string_view command, std::string body) const
{
    using namespace infra::http;
    auto response = HttpClient::build(kCallProfile, "{}")
                        .value()
                        .send({.method = HttpMethod::Post,
                            .url = m_base_url + "/ipc/" + std::string(command),
                            .headers = {{"X-Velmora-Token", m_secret}},
                            .body = std::move(body)});
    // A failed request becomes a default response instead of an exception, so callers check the
    // status.
    return response.value_or(HttpResponse {});
}

int ServedApp::stop()
{
    // Skipped once the child is reaped, so a repeated call returns the stored status.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        auto const deadline = std::chrono::steady_clock::now() + kStopDeadline;
        while (waitpid(m_pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(m_pid, SIGKILL);
                // Blocks until the killed child is reaped, which fills `status` and leaves no
                // zombie.
                waitpid(m_pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Follows the shell's convention: an exit code stands as it is, and a signal adds 128, so
        // SIGTERM (15) gives 143 and SIGKILL (9) gives 137.
        m_exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        m_pid = -1;
    }
    // The thread must be gone before the close, or it could poll a descriptor number already
    // reused elsewhere.
    m_stopping = true;
    if (m_console_reader.joinable())
        m_console_reader.join();
    if (m_stdout >= 0) {
        close(m_stdout);
        m_stdout = -1;
    }
    return m_exit_status;
}

ServedApp::~ServedApp() { stop(); }

} // namespace velmora::testing
