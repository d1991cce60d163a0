#pragma once
// Comparing drawn frames.
#include "render/view.h"

namespace testing_support {

// Pixels that differ between two frames; frames of two sizes differ in every pixel and one more.
inline int Differences(const Render::Picture& a, const Render::Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
  int count = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    count += a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2];
  return count;
}

}  // namespace testing_support
