#pragma once
// The PNG encoder before its filters were chosen by a cheap estimate, as texture_bench's baseline.
#include <cstdint>
#include <span>
#include <vector>

namespace png_baseline {

// The same contract as facetry::png::EncodeRgba, at the deflate level it used (7).
std::vector<uint8_t> EncodeRgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba,
                                int level = 7);

}  // namespace png_baseline
