#pragma once

#include <optional>

#include "core/base/task.h"
#include "core/image/square_pad_meta.h"

namespace velmora::core::cloud_artifacts {

// The layout the brush-edit preparation stored in input `square_pad`, for the
// products whose results are cropped back; none when absent or unusable.
std::optional<image_square_pad::SquarePadMeta> square_pad_layout_from_task(Task const& task);

} // namespace velmora::core::cloud_artifacts
