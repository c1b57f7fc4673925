/*
 * Brings loosely shaped coordinate lists to quads of exactly four points and writes a finished
 * reading as JSON.
 */
#include "core/ocr/text_reading.h"

#include <algorithm>

namespace velmora::core::ocr {

nlohmann::ordered_json TextReading::to_json() const
{
    nlohmann::ordered_json out {{"texts", texts}};
    if (regions.empty())
        return out;
    // Each region becomes an object whose `quad` is an array of four [x, y] pairs.
    auto list = nlohmann::ordered_json::array();
    for (auto const& region : regions) {
        auto quad = nlohmann::ordered_json::array();
        for (auto const& [x, y] : region.quad)
            quad.push_back({x, y});
        list.push_back({{"quad", std::move(quad)}});
    }
    out["regions"] = std::move(list);
    return out;
}

Quad normalize_quad_points(std::vector<std::vector<double>> const& points)
{
    // Just the entries 0 to 3 are looked at, so a short one among them is not replaced by a fifth.
    // [[1,2],[3],[5,6]] finds (1,2) and (5,6), and the quad becomes (1,2), (5,6), (5,6), (5,6).
    std::vector<QuadPoint> found;
    for (std::size_t i = 0; i < points.size() && i < 4; ++i)
        if (points[i].size() >= 2)
            found.push_back({points[i][0], points[i][1]});
    Quad quad {};
    // The test for an empty list comes first, since its size minus one would wrap around to a huge
    // index.
    for (std::size_t i = 0; i < quad.size(); ++i)
        quad[i] = found.empty() ? QuadPoint {0, 0} : found[std::min(i, found.size() - 1)];
    return quad;
}

} // namespace velmora::core::ocr
