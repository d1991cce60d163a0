/*
 * Reduces a scene's or object's drawn corners to the box the camera frames. Corners are gathered
 * from the vertex buckets, then each axis is trimmed on its own by percentile, so a corner dropped
 * along x can still count along y. The caller's box is written only once a finite corner is found.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "render/view.h"

namespace Render {

namespace {

constexpr double kLowShare = 0.1;  // the range's ends: the 10th and the 90th percentile
constexpr float kWiden = 0.25f;    // of the range, on either side

// The kept coordinates' least and greatest along one axis; `values` is reordered.
void Bulk(std::vector<float>& values, float& least, float& greatest) {
  // Needs at least one value, since n - 1 would wrap at zero. For 0 to 9 plus 65504, low is 1 and
  // high 9, so the kept range is -1 to 11 and 65504 drops out.
  const size_t n = values.size();
  const auto at = [&](double share) {
    const auto k = static_cast<size_t>(share * double(n - 1) + 0.5);
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
  };
  const float low = at(kLowShare), high = at(1.0 - kLowShare);
  const float widen = (high - low) * kWiden;
  const float from = low - widen, to = high + widen;
  least = high;
  greatest = low;
  for (const float v : values)
    if (v >= from && v <= to) {
      least = std::min(least, v);
      greatest = std::max(greatest, v);
    }
}

bool Finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool FramingBoxOf(std::span<const glm::vec3> corners, Box& box) {
  std::vector<float> axis;
  axis.reserve(corners.size());
  for (int k = 0; k < 3; ++k) {
    axis.clear();
    // One bad coordinate drops the corner from all three axes; a NaN would also break the ordering
    // nth_element relies on.
    for (const glm::vec3& c : corners)
      if (Finite(c)) axis.push_back(c[k]);
    if (axis.empty()) return false;
    Bulk(axis, box.min[k], box.max[k]);
  }
  return true;
}

bool FramingBox(const Buckets& buckets, const SceneObject* only, Box& box) {
  std::vector<glm::vec3> corners;
  const auto add = [&](const std::vector<Vertex>& bucket, size_t first, size_t count) {
    // Clamping first before the subtraction keeps it from wrapping when a span runs past its
    // bucket.
    first = std::min(first, bucket.size());
    count = std::min(count, bucket.size() - first);
    for (size_t i = first; i < first + count; ++i)
      corners.push_back({bucket[i].x, bucket[i].y, bucket[i].z});
  };
  if (only) {
    for (const SceneObject::Span& span : only->spans)
      if (span.slot >= 0 && size_t(span.slot) < buckets.SlotVertices.size())
        add(buckets.SlotVertices[size_t(span.slot)], size_t(std::max(span.first, 0)),
            size_t(std::max(span.count, 0)));
  } else {
    for (const std::vector<Vertex>& bucket : buckets.SlotVertices) add(bucket, 0, bucket.size());
  }
  return FramingBoxOf(corners, box);
}

}  // namespace Render
