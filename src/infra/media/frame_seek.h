#pragma once

#include <string>
#include <vector>

// Where a frame run takes its one frame, so that callers name a place in the
// video and only this adapter spells the tool's options for it.
namespace velmora::infra::media {

class FrameSeek {
public:
    // The first frame at or after `seconds`, the input decoded up to there.
    static FrameSeek at(double seconds);
    // The first frame at or after `seconds`, the input opened there.
    static FrameSeek input_at(double seconds);
    // The frame `seconds` before the end of the input.
    static FrameSeek from_end(double seconds);
    // The last frame: the video played backwards, its first frame taken.
    static FrameSeek reversed();

    // The tool's arguments before and after its input.
    std::vector<std::string> before_input() const;
    std::vector<std::string> after_input() const;

    bool operator==(FrameSeek const&) const = default;

private:
    enum class Kind { At, InputAt, FromEnd, Reversed };

    FrameSeek(Kind kind, double seconds)
        : m_kind(kind)
        , m_seconds(seconds)
    {
    }

    Kind m_kind;
    double m_seconds;
};

} // namespace velmora::infra::media
