/*
 * Paces drawing during a load by the last frame's end and cost; the first frame is due at once.
 */
#include "render/view.h"

namespace Render {

bool LoadFrameDue(const LoadFrames& frames, uint64_t now) {
  if (!frames.any) return true;
  const uint64_t since = now > frames.lastEnd ? now - frames.lastEnd : 0;
  // After a 5 ms frame, 50 ms is still too soon and 51 is due.
  return since >= kLoadFrameGap && frames.lastCost * 10 < since;
}

void LoadFrameDrawn(LoadFrames& frames, uint64_t start, uint64_t end) {
  frames.any = true;
  frames.lastEnd = end;
  frames.lastCost = end > start ? end - start : 0;
}

}  // namespace Render
