// The desktop window under a virtual display (run through bench/window_start.sh):
// the time from spawning `velmora-ai` to the first painted page, and the memory
// of the whole application (the app and its web processes) on its first
// screen. A page counts as painted once the web view's area shows more than
// one colour; until then it is the view's empty background.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "served_bench_support.h"
#include "support/temp_dir.h"

// Last: Xlib defines macros (None, Bool) that clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

namespace fs = std::filesystem;
using namespace velmora;
using Clock = std::chrono::steady_clock;

// Compared for exact equality in find_window; a changed window title would leave the search
// running until the deadline.
constexpr char const* kWindowTitle = "ZELQUOR";
// The menu bar sits above the web view.
constexpr int kMenuBarHeight = 48;
constexpr auto kPaintDeadline = std::chrono::seconds(60);
// Also the resolution of the result: a paint is noticed only at the next poll, after the sleep and
// the time the check itself takes.
constexpr auto kPollInterval = std::chrono::milliseconds(5);
constexpr auto kSettleTime = std::chrono::seconds(5);

// Xlib's default handler ends the process on a protocol error. Windows can vanish between being
// listed and being queried while the app starts, so such errors are dropped and the failed call is
// judged by its return value.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Searches depth first: each child's own title is tested before its descendants. An empty result
// means either no match or a tree that could not be read, and the caller simply polls again.
std::optional<Window> find_window(Display* display, Window parent)
{
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count))
        return std::nullopt;
    std::optional<Window> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        // The title is ASCII: the same bytes in whichever encoding GTK chose.
        XTextProperty name {};
        if (XGetWMName(display, children[i], &name) && name.value) {
            auto const* text = reinterpret_cast<char const*>(name.value);
            // The property's length is given by nitems, so the comparison does not depend on a
            // terminator.
            if (std::string_view(text, name.nitems) == kWindowTitle)
                found = children[i];
            // Xlib allocated the text, so it is released whether or not it matched.
            XFree(name.value);
        }
        if (!found)
            found = find_window(display, children[i]);
    }
    // The loop ends through its condition instead of returning, so the child list is released on a
    // match too.
    if (children)
        XFree(children);
    return found;
}

// True once the web view's area holds more than one colour.
bool shows_page(Display* display, Window window)
{
    // A window that is not viewable has no image to fetch. The height test keeps the height asked
    // for below at one or more: a window exactly 48 pixels high is refused.
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable || attributes.height <= kMenuBarHeight)
        return false;
    // Starts under the menu bar: an 800 pixel high window gives 752 rows from y = 48. The bar's
    // own colours would otherwise count as a painted page.
    XImage* image = XGetImage(display, window, 0, kMenuBarHeight, attributes.width, attributes.height - kMenuBarHeight, AllPlanes, ZPixmap);
    if (!image)
        return false;
    unsigned long const first = XGetPixel(image, 0, 0);
    bool varied = false;
    // Samples every second pixel both ways, about a quarter of them, and stops at the first that
    // differs from the corner. This keeps a poll cheap while the view is still blank.
    for (int y = 0; y < image->height && !varied; y += 2) {
        for (int x = 0; x < image->width && !varied; x += 2)
            varied = XGetPixel(image, x, y) != first;
    }
    XDestroyImage(image);
    return varied;
}

// Collects the root and its descendants from the parent ids in /proc. The directory may list a
// child before its parent, so passes repeat until one adds nothing.
std::set<pid_t> process_tree(pid_t root)
{
    std::set<pid_t> tree {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (auto const& entry : fs::directory_iterator("/proc")) {
            auto const name = entry.path().filename().string();
            // Only names made wholly of digits are processes; this also keeps std::stoi below from
            // meeting other text.
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat_file(entry.path() / "stat");
            std::string stat;
            std::getline(stat_file, stat);
            // The command name is in parentheses and may itself hold spaces or parentheses, so
            // parsing starts after the last one. From "42 (a) b) S 7" it reads state S and parent
            // 7. A process that has just ended gives an empty line and is skipped.
            auto const comm_end = stat.rfind(')');
            if (comm_end == std::string::npos)
                continue;
            pid_t parent = 0;
            char state = 0;
            std::istringstream(stat.substr(comm_end + 1)) >> state >> parent;
            pid_t const pid = std::stoi(name);
            // A pid already in the set does not count as growth, which is what lets the outer loop
            // end.
            if (tree.contains(parent) && tree.insert(pid).second)
                grew = true;
        }
    }
    return tree;
}

// Returns the child's pid, or -1 if it could not be started. The environment is built afresh, so
// the caller's settings do not leak in, apart from the display and its authority file. DISPLAY
// must be set, which the benchmark checks first.
pid_t spawn_app(fs::path const& binary, fs::path const& home)
{
    std::vector<std::string> texts {"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
        std::string("DISPLAY=") + std::getenv("DISPLAY"), "PATH=/usr/bin:/bin", "NO_AT_BRIDGE=1", "GSETTINGS_BACKEND=memory"};
    if (char const* authority = std::getenv("XAUTHORITY"))
        texts.push_back(std::string("XAUTHORITY=") + authority);
    std::vector<char*> environment;
    // The pointers are taken only after the last push_back, because a growing vector would move
    // the strings and leave them dangling.
    for (auto& text : texts)
        environment.push_back(text.data());
    environment.push_back(nullptr);
    std::string program = binary.string();
    std::vector<char*> argv {program.data(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Started from a checkout, the app would take the checkout for its root.
    posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
    // The file actions run in the child before the program is loaded, so a relative program path
    // would be looked up from the home folder.
    int const spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Needs a positive pid: kill with -1 would signal every process the user may signal. The wait has
// no deadline; it reaps the child, so the app is gone when this returns.
void stop_app(pid_t pid)
{
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

void desktop_window_first_paint_and_memory(benchmark::State& state)
{
    char const* display_name = std::getenv("DISPLAY");
    Display* display = display_name ? XOpenDisplay(display_name) : nullptr;
    if (!display) {
        state.SkipWithError("no display: run bench/window_start.sh");
        return;
    }
    XSetErrorHandler(ignore_x_error);
    // Both executables outside the development tree, side by side.
    testing::TempDir prefix;
    fs::create_directories(prefix / "bin");
    for (auto const& name : {"velmora-ai", "velmora-ai-window"})
        fs::copy_file(fs::path(VELMORA_BINARY).parent_path() / name, prefix / "bin" / name);

    std::vector<double> first_paint;
    double resident_megabytes = 0;
    double proportional_megabytes = 0;
    for (auto _ : state) {
        // A new home for each iteration makes every start a first start, with no data or cache
        // left by the one before.
        testing::TempDir home;
        auto const started = Clock::now();
        pid_t const pid = spawn_app(prefix / "bin/velmora-ai", home.path());
        std::optional<Window> window;
        bool painted = false;
        // A failed spawn skips the loop and ends as an unpainted window.
        while (pid > 0 && !painted && Clock::now() - started < kPaintDeadline) {
            std::this_thread::sleep_for(kPollInterval);
            if (!window)
                window = find_window(display, DefaultRootWindow(display));
            painted = window && shows_page(display, *window);
        }
        // Taken before the settling and the memory reading, so neither is part of the paint time.
        double const elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        state.PauseTiming();
        if (painted) {
            std::this_thread::sleep_for(kSettleTime);
            // Reset each time, so the reported memory is that of the last painted iteration, not a
            // sum or a mean.
            resident_megabytes = proportional_megabytes = 0;
            for (pid_t member : process_tree(pid)) {
                resident_megabytes += bench::resident_megabytes(member);
                // Pss divides a shared page among the processes that map it, so the sum over the
                // tree does not count it several times as the resident sum does. The field is in
                // KiB: 20,480 adds 20.
                proportional_megabytes
                    += static_cast<double>(bench::proc_field_kib(fmt::format("/proc/{}/smaps_rollup", member), "Pss:")) / 1024;
            }
        }
        // Stopped before the next iteration, whose search goes by title and could otherwise find
        // this window, and before the failure check, so a failed run leaves no app behind.
        if (pid > 0)
            stop_app(pid);
        state.ResumeTiming();
        if (!painted) {
            state.SkipWithError("the window painted no page");
            break;
        }
        first_paint.push_back(elapsed);
        // The counters are in milliseconds but the benchmark library takes seconds: 850 becomes
        // 0.85.
        state.SetIterationTime(elapsed / 1000);
    }
    XCloseDisplay(display);
    state.counters["first_paint_min_ms"] = bench::percentile(first_paint, 0);
    state.counters["first_paint_median_ms"] = bench::percentile(first_paint, 0.5);
    state.counters["app_tree_rss_mb"] = resident_megabytes;
    state.counters["app_tree_pss_mb"] = proportional_megabytes;
}
BENCHMARK(desktop_window_first_paint_and_memory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
