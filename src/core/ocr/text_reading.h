#pragma once

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// What reading a picture's text gives, locally or in the cloud: its lines and,
// when known, the quadrilateral each one stands in.
namespace velmora::core::ocr {

using QuadPoint = std::array<double, 2>;
using Quad = std::array<QuadPoint, 4>;

struct TextRegion {
    Quad quad {};

    bool operator==(TextRegion const&) const = default;
};

struct TextReading {
    std::vector<std::string> texts;
    std::vector<TextRegion> regions;

    // {"texts", "regions"}, the regions left out when there are none.
    nlohmann::ordered_json to_json() const;
};

// The first four entries with at least two numbers, as points; fewer points
// are padded with the last one, none with (0, 0).
Quad normalize_quad_points(std::vector<std::vector<double>> const& points);

} // namespace velmora::core::ocr
