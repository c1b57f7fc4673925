/*
 * Turns a place in a video into ffmpeg options split around the input. Each kind fills exactly one
 * of the two lists and leaves the other empty, so a caller can splice in both without asking which
 * kind it holds.
 */
#include "infra/media/frame_seek.h"

#include <fmt/format.h>

namespace velmora::infra::media {

namespace {

// To the millisecond, as the tool reads a time.
std::string milliseconds_text(double seconds) { return fmt::format("{:.3f}", seconds); }

} // namespace

FrameSeek FrameSeek::at(double seconds) { return {Kind::At, seconds}; }

FrameSeek FrameSeek::input_at(double seconds) { return {Kind::InputAt, seconds}; }

FrameSeek FrameSeek::from_end(double seconds) { return {Kind::FromEnd, seconds}; }

FrameSeek FrameSeek::reversed() { return {Kind::Reversed, 0}; }

std::vector<std::string> FrameSeek::before_input() const
{
    switch (m_kind) {
    case Kind::InputAt: return {"-ss", milliseconds_text(m_seconds)};
    // The distance is stored as given and negated only here, since "-sseof" counts from the end:
    // 1.5 becomes "-1.500".
    case Kind::FromEnd: return {"-sseof", milliseconds_text(-m_seconds)};
    case Kind::At:
    case Kind::Reversed: return {};
    }
    return {};
}

std::vector<std::string> FrameSeek::after_input() const
{
    switch (m_kind) {
    case Kind::At: return {"-ss", milliseconds_text(m_seconds)};
    case Kind::Reversed: return {"-vf", "reverse"};
    case Kind::InputAt:
    case Kind::FromEnd: return {};
    }
    return {};
}

} // namespace velmora::infra::media
