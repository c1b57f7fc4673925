#include "infra/media/frame_pass.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/base/uuid.h"
#include "infra/background/job_group.h"

namespace velmora::infra::media {

namespace fs = std::filesystem;

namespace {

// The frame metadata naming an image's branch.
constexpr std::string_view kBranchKey = "velmora_pass_branch";

// Digits with at most one point: the seek is spliced into a filter graph.
bool is_decimal_seconds(std::string_view text)
{
    auto const digits = std::ranges::count_if(text, [](char c) { return c >= '0' && c <= '9'; });
    auto const points = std::ranges::count(text, '.');
    return digits > 0 && points <= 1 && static_cast<std::size_t>(digits + points) == text.size();
}

double seconds_of(std::string const& seek)
{
    double seconds = 0;
    std::from_chars(seek.data(), seek.data() + seek.size(), seconds);
    return seconds;
}

// One branch per frame, in the order of `order`: the first trim drops what
// "-ss" after the input drops, the second closes the branch after its frame.
// The branches are joined one after the other into the one output, so a
// branch without a frame (a seek past the last frame) adds none, and each
// image's branch is printed. A video whose frames change size starts the
// graph again there, and the branches that had given their frame give
// another: only a branch's first image is its frame.
std::string pass_filter_graph(std::span<FrameAtSeek const> frames, std::vector<std::size_t> const& order)
{
    auto const count = frames.size();
    std::string graph = fmt::format("split={}", count);
    for (std::size_t index = 0; index < count; ++index)
        graph += fmt::format("[s{}]", index);
    for (std::size_t index = 0; index < count; ++index)
        graph += fmt::format(";[s{}]trim=start={},trim=end_frame=1,metadata=mode=add:key={}:value={}[f{}]", index,
            frames[order[index]].seek, kBranchKey, index, index);
    graph += ';';
    for (std::size_t index = 0; index < count; ++index)
        graph += fmt::format("[f{}]", index);
    return graph + fmt::format("concat=n={}:v=1:a=0,metadata=mode=print:key={}:file=-", count, kBranchKey);
}

// The numbered images of the run: "%" in the folder is no number.
std::string sequence_pattern(fs::path const& folder, std::string const& stem)
{
    std::string escaped;
    for (char const c : folder.string())
        escaped += c == '%' ? std::string("%%") : std::string(1, c);
    return (fs::path(escaped) / (stem + "_%04d.png")).string();
}

fs::path sequence_image(fs::path const& folder, std::string const& stem, std::size_t index)
{
    return folder / fmt::format("{}_{:04}.png", stem, index);
}

// The images of the run that are still there.
std::vector<fs::path> sequence_images(fs::path const& folder, std::string const& stem)
{
    std::vector<fs::path> images;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (entry->path().filename().string().starts_with(stem))
            images.push_back(entry->path());
    }
    return images;
}

// The branch of each image, in order, from the lines "{kBranchKey}={branch}"
// that the run printed; nothing when a line is not one.
std::optional<std::vector<std::size_t>> branches_of_images(std::string_view printed)
{
    std::vector<std::size_t> branches;
    std::string const prefix = fmt::format("{}=", kBranchKey);
    while (!printed.empty()) {
        auto const end = printed.find('\n');
        auto const line = printed.substr(0, end);
        printed.remove_prefix(end == std::string_view::npos ? printed.size() : end + 1);
        if (!line.starts_with(prefix))
            continue;
        std::size_t branch = 0;
        auto const digits = line.substr(prefix.size());
        auto const [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), branch);
        if (error != std::errc() || last != digits.data() + digits.size())
            return std::nullopt;
        branches.push_back(branch);
    }
    return branches;
}

// How often a watcher looks for the run's next image.
constexpr std::chrono::milliseconds kImageWatchInterval {10};

// Hands each image of the sequence to `written` once it is there: the run
// writes each one under another name and renames it when whole. The last
// look comes after the stop request, once the run has ended.
std::jthread watch_sequence(fs::path const& folder, std::string const& stem, PassImageWritten const& written)
{
    if (!written)
        return {};
    return std::jthread([folder, stem, &written](std::stop_token stop) {
        std::size_t next = 0;
        auto const hand_on = [&] {
            std::error_code error;
            for (auto image = sequence_image(folder, stem, next); fs::is_regular_file(image, error);
                 image = sequence_image(folder, stem, ++next))
                written(image);
        };
        while (!background::wait_for_stop(stop, kImageWatchInterval))
            hand_on();
        hand_on();
    });
}

} // namespace

std::optional<FrameAtSeek> frame_at_seek(FrameSeek const& seek, std::string output)
{
    auto after_input = seek.after_input();
    if (!seek.before_input().empty() || after_input.size() != 2 || after_input[0] != "-ss")
        return std::nullopt;
    return FrameAtSeek {std::move(after_input[1]), std::move(output)};
}

ToolResult<void> run_ffmpeg_extract_frames_in_one_pass(
    std::string const& input, std::span<FrameAtSeek const> frames, RunControl const& control, PassImageWritten const& written)
{
    for (auto const& frame : frames) {
        if (!is_decimal_seconds(frame.seek))
            return std::unexpected(ToolFailure {ToolFailure::Reason::Failed, fmt::format(fmt::runtime(kFramePassBadSeek), frame.seek)});
        std::error_code error;
        fs::remove(frame.output, error);
    }
    if (frames.empty())
        return {};
    // The frames come out in time order; a seek past the last frame comes
    // after every seek that finds one.
    std::vector<std::size_t> order(frames.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::ranges::stable_sort(order, {}, [&](std::size_t index) { return seconds_of(frames[index].seek); });

    auto const folder = fs::absolute(fs::path(frames[order.front()].output)).parent_path();
    auto const stem = fmt::format(".frame_pass_{}", core::random_uuid_v4(core::UuidForm::Plain));
    auto const remove_sequence = [&] {
        for (auto const& image : sequence_images(folder, stem)) {
            std::error_code error;
            fs::remove(image, error);
        }
    };
    // Stored, not deflated: the images are working files, their pixels the
    // same. Each is renamed to its number once whole.
    std::vector<std::string> const arguments {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", media_path_argument(input),
        "-an", "-vf", pass_filter_graph(frames, order), "-fps_mode", "passthrough", "-compression_level", "0", "-atomic_writing", "1",
        "-start_number", "0", media_path_argument(sequence_pattern(folder, stem))};
    auto watcher = watch_sequence(folder, stem, written);
    auto const exit = run_tool("ffmpeg", arguments, kFramePassTimeLimit, control);
    if (watcher.joinable()) {
        watcher.request_stop();
        watcher.join();
    }
    if (!exit || !exit->succeeded()) {
        remove_sequence();
        if (!exit)
            return std::unexpected(exit.error());
        return std::unexpected(ToolFailure {ToolFailure::Reason::Failed, exit->failure_detail("ffmpeg")});
    }
    auto const branches = branches_of_images(exit->standard_output);
    if (!branches || branches->size() != sequence_images(folder, stem).size()) {
        remove_sequence();
        return std::unexpected(ToolFailure {ToolFailure::Reason::Failed, std::string(kFramePassUnreadable)});
    }
    std::vector<bool> answered(frames.size());
    std::error_code error;
    for (std::size_t index = 0; index < branches->size(); ++index) {
        auto const image = sequence_image(folder, stem, index);
        auto const branch = (*branches)[index];
        if (branch >= frames.size() || answered[branch])
            continue;
        answered[branch] = true;
        auto const& output = frames[order[branch]].output;
        fs::rename(image, output, error);
        if (error)
            fs::copy_file(image, output, fs::copy_options::overwrite_existing, error);
    }
    remove_sequence();
    return {};
}

} // namespace velmora::infra::media
