#pragma once
// Frames while a scene loads. Drawing then is a courtesy, not the work: a frame is drawn when at
// least kLoadFrameGap ms have passed since the last one ended and that one took less than a
// tenth of the time since, so that the frames take at most about a tenth of the load however
// large the scene has grown. A plain rule of given times, for the window to ask.
#include <cstdint>

namespace Render {

constexpr uint64_t kLoadFrameGap = 16;  // ms

struct LoadFrames {
  bool any = false;       // a frame was drawn
  uint64_t lastEnd = 0;   // ms, when the last frame was finished
  uint64_t lastCost = 0;  // ms it took
};

// Whether a frame is due at `now` (ms, the same clock).
bool LoadFrameDue(const LoadFrames& frames, uint64_t now);
// A frame was drawn from `start` to `end` (ms).
void LoadFrameDrawn(LoadFrames& frames, uint64_t start, uint64_t end);

}  // namespace Render
