#include <gtest/gtest.h>

#include "render/view.h"

namespace {

using Render::LoadFrameDrawn;
using Render::LoadFrameDue;
using Render::LoadFrames;

// The rule on given times: at least 16 ms after the last frame ended, and more than ten times
// what that frame cost.
TEST(LoadFrames, AFrameIsDueWhenEnoughTimeHasPassedForWhatTheLastOneCost) {
  EXPECT_TRUE(LoadFrameDue(LoadFrames{}, 0)) << "the first frame at once";
  struct Case {
    uint64_t start, end, now;
    bool due;
  };
  const Case cases[] = {
      {100, 100, 115, false},   // a frame costing nothing still waits 16 ms
      {100, 100, 116, true},    //
      {100, 101, 117, true},    // 1 ms: 16 ms is more than ten times that
      {100, 102, 122, false},   // 2 ms: not before more than 20 ms after it ended
      {100, 102, 123, true},    //
      {100, 400, 3400, false},  // a frame of 300 ms: the next one more than 3 s after it
      {100, 400, 3401, true},   //
      {100, 400, 50, false},    // a clock that went back: no time has passed
  };
  for (const Case& c : cases) {
    LoadFrames frames;
    LoadFrameDrawn(frames, c.start, c.end);
    EXPECT_EQ(LoadFrameDue(frames, c.now), c.due) << c.start << " " << c.end << " " << c.now;
  }
}

// However costly the frames, over a load they take at most about a tenth of its time.
TEST(LoadFrames, TheFramesTakeAtMostATenthOfTheLoad) {
  for (const uint64_t cost : {0u, 1u, 7u, 40u, 900u}) {
    LoadFrames frames;
    uint64_t drawing = 0;
    for (uint64_t now = 0; now < 100000; ++now) {  // a step of the load every ms
      if (!LoadFrameDue(frames, now)) continue;
      LoadFrameDrawn(frames, now, now + cost);
      drawing += cost;
      now += cost;
    }
    EXPECT_LE(drawing * 11, uint64_t{100000} + cost * 11) << cost;
  }
}

}  // namespace
