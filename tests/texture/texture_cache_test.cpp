/*
 * Exercises the texture cache through its free functions, with callbacks that record the request
 * or throw instead of loading an image. Each cache test starts from an empty Cache, adds requests
 * with AddTexture, then checks the slot arrays and what FindTexture reports. Slot 0 belongs to ID
 * 0, so created textures start at slot 1.
 */
#include "texture/texture_cache.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

using namespace TextureCache;

// Only 0x0E1C641A and 0x0A2C6410 get the sheet set in front, so the IDs one below and one above
// each must come out bare, as must 0x4000 although its sheet set is 1.
TEST(GetTextureIDTest, NamesIdsWithSheetSetPrefixOnlyForTheTwoSharedTextures) {
  struct Case {
    int32_t ID;
    int32_t SheetSet;
    const char* name;
  };
  const Case cases[] = {
      {static_cast<int32_t>(0x80000000u), 0, "80000000"},
      {0x123, 0, "00000123"},
      {0x4000, 1, "00004000"},
      {0, 0, "00000000"},
      {-1, 0, "FFFFFFFF"},
      {0x0E1C641A, 0, "0-0E1C641A"},
      {0x0A2C6410, 2, "2-0A2C6410"},
      {0x0E1C6419, 0, "0E1C6419"},
      {0x0E1C641B, 0, "0E1C641B"},
      {0x0A2C640F, 0, "0A2C640F"},
      {0x0A2C6411, 0, "0A2C6411"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetTextureID(c.ID, c.SheetSet), c.name) << c.ID;
}

struct Recorder {
  std::vector<TextureRequest> requests;
  // The returned function captures this, so the Recorder must stay in place while it is in use;
  // separate calls to Fn all feed the same requests.
  CreateTextureFn Fn() {
    return [this](const TextureRequest& request) {
      requests.push_back(request);
      return TextureImage{request.Width, request.Height, {}};
    };
  }
};

TEST(TextureCacheTest, FillsSlotsInFirstRequestOrderAndCreatesEachTextureOnce) {
  Cache cache;
  Recorder recorder;
  const int32_t p = 0x4000, q = -7, r = 0x123;
  AddTexture(cache, {p, 16, 32, 1, 2, 0, 1}, recorder.Fn());
  AddTexture(cache, {q, 8, 8, 0, 0, 1, 0}, recorder.Fn());
  // A repeat of p is a hit: its 99 x 99 size is ignored and slot 1 keeps width 16.
  AddTexture(cache, {p, 99, 99, 9, 9, 9, 9}, recorder.Fn());
  AddTexture(cache, {r, 4, 4, 0, 0, 0, 0}, recorder.Fn());
  // ID 0 is answered by slot 0 without a creation call, hence three requests from five calls.
  AddTexture(cache, {0, 4, 4, 0, 0, 0, 0}, recorder.Fn());

  ASSERT_EQ(recorder.requests.size(), 3u);
  EXPECT_EQ(recorder.requests[0].Height, 32);
  EXPECT_EQ(recorder.requests[0].Mode, 1);
  EXPECT_EQ(cache.TextureCount, 3);
  EXPECT_EQ(cache.TextureIDs[0], 0);
  EXPECT_EQ(cache.TextureIDs[1], p);
  EXPECT_EQ(cache.TextureIDs[2], q);
  EXPECT_EQ(cache.TextureIDs[3], r);
  EXPECT_EQ(cache.TextureIDs[4], 0);
  EXPECT_EQ(cache.Textures[1].Width, 16);
  EXPECT_EQ(FindTexture(cache, q), 2);
  EXPECT_EQ(FindTexture(cache, 0x4001), -1);
  EXPECT_EQ(FindTexture(cache, 0), 0);
}

TEST(TextureCacheTest, FullCacheDropsFurtherIds) {
  Cache cache;
  Recorder recorder;
  for (int32_t id = 1; id < kSlots; ++id) AddTexture(cache, {id, 1, 1, 0, 0, 0, 0}, recorder.Fn());
  EXPECT_EQ(cache.TextureCount, 1023);
  EXPECT_EQ(FindTexture(cache, 1023), 1023);
  // Slots 1 to 1023 are taken, so 5000 is dropped before its callback runs.
  AddTexture(cache, {5000, 1, 1, 0, 0, 0, 0}, recorder.Fn());
  EXPECT_EQ(recorder.requests.size(), 1023u);
  EXPECT_EQ(cache.TextureCount, 1023);
  EXPECT_EQ(FindTexture(cache, 5000), -1);
}

TEST(TextureCacheTest, FailedCreationLeavesTheSlotFree) {
  Cache cache;
  const CreateTextureFn failing = [](const TextureRequest&) -> TextureImage {
    throw std::runtime_error("no sheet");
  };
  EXPECT_THROW(AddTexture(cache, {0x10, 1, 1, 0, 0, 0, 0}, failing), std::runtime_error);
  EXPECT_EQ(FindTexture(cache, 0x10), -1);
  EXPECT_EQ(cache.TextureCount, 0);
  Recorder recorder;
  // The next ID lands in slot 1, so the throw left no gap behind.
  AddTexture(cache, {0x20, 1, 1, 0, 0, 0, 0}, recorder.Fn());
  EXPECT_EQ(FindTexture(cache, 0x20), 1);
}

}  // namespace
