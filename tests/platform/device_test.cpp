// The render device on SDL's offscreen driver: small scenes put straight into the buckets, drawn
// once, and read back pixel by pixel. The camera sits at the origin looking along +z.
#include "render/device.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/gl_context.h"

namespace {

using namespace Render;

constexpr int kSize = 64;
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
constexpr Rgb kClear{0, 0, 128};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ")";
}

class DeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  // SDL stays up for the rest of the process, as in the program.

  void SetUp() override {
    facetry::platform::PrepareGlWindow();
    window_ = SDL_CreateWindow("test", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    device_.keepFrames = true;
    device_.Report = [this](const std::string& text, const std::string&, const std::string&) {
      reports_.push_back(text);
    };
    ASSERT_TRUE(device_.InitDirect3D(context_)) << (reports_.empty() ? "" : reports_[0]);
  }
  void TearDown() override {
    device_.ReleaseDirect3D();
    SDL_DestroyWindow(window_);
    EXPECT_TRUE(reports_.empty()) << reports_[0];
  }

  void Draw() {
    ASSERT_TRUE(device_.FillVertexBuffers(buckets_, cache_));
    Camera camera;
    ASSERT_TRUE(device_.RenderFrame(buckets_, camera, kSize, kSize));
  }
  Rgb At(int x, int y) const {
    const Picture& p = device_.LastFrame();
    const size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 3;
    return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
  }

  void Triangle(TextureSlot slot, std::array<glm::vec3, 3> corners, uint32_t colour,
                std::array<glm::vec2, 3> uv = {}) {
    for (int k = 0; k < 3; ++k)
      buckets_.SlotVertices[slot].push_back(
          {corners[k].x, corners[k].y, corners[k].z, colour, uv[k].x, uv[k].y});
    buckets_.SlotOpaque[slot] = (colour >> 24) == 255;
  }
  // The rectangle left..right x bottom..top at depth z, clockwise on screen, uv 0..1 with v = 0
  // at the top.
  void Rectangle(TextureSlot slot, float left, float right, float bottom, float top, float z,
                 uint32_t colour) {
    const glm::vec3 tl{left, top, z}, tr{right, top, z}, br{right, bottom, z}, bl{left, bottom, z};
    Triangle(slot, {tl, tr, br}, colour, {glm::vec2{0, 0}, {1, 0}, {1, 1}});
    Triangle(slot, {br, bl, tl}, colour, {glm::vec2{1, 1}, {0, 1}, {0, 0}});
  }
  void Screen(TextureSlot slot, float z, uint32_t colour) {
    Rectangle(slot, -2 * z, 2 * z, -2 * z, 2 * z, z, colour);
  }
  void Texture(TextureSlot slot, int32_t width, int32_t height, std::vector<uint32_t> texels) {
    cache_.Textures[slot] = {width, height, std::move(texels)};
  }

  SDL_Window* window_ = nullptr;

  facetry::platform::SdlGlContext context_{window_};
  Device device_;
  Buckets buckets_;
  TextureCache::Cache cache_;
  std::vector<std::string> reports_;
};

TEST_F(DeviceTest, EmptySceneIsTheClearColourOnly) {
  Draw();
  ASSERT_EQ(device_.LastFrame().width, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) ASSERT_EQ(At(x, y), kClear) << x << "," << y;
  EXPECT_EQ(device_.LastFilledSlot(), 0);
}

TEST_F(DeviceTest, CounterClockwiseOnScreenIsCulled) {
  const glm::vec3 left{-1, -1, 2}, top{0, 1, 2}, right{1, -1, 2};
  Triangle(0, {left, top, right}, kRed);                          // clockwise: drawn
  Triangle(1, {left + glm::vec3(0, 0, -1), right, top}, kGreen);  // counter-clockwise, nearer
  Draw();
  EXPECT_EQ(At(32, 36), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(2, 2), kClear);
}

TEST_F(DeviceTest, TexelsWithAlphaBelowEightLeaveNoColourAndNoDepth) {
  // Slot 1 near, opaque by its vertex alpha: left texel alpha 7, right alpha 8. Slot 2 behind it,
  // drawn later in the same pass.
  Screen(1, 2, kWhite);
  Texture(1, 2, 1, {0x07FF0000, 0x08FF0000});
  Screen(2, 3, kGreen);
  Draw();
  EXPECT_EQ(At(8, 32), (Rgb{0, 255, 0}));  // discarded: green shows through
  const Rgb right = At(56, 32);            // drawn faintly over the clear colour, depth written
  EXPECT_EQ(right.g, 0);
  EXPECT_GT(right.r, 0);
  EXPECT_LT(right.r, 16);
}

TEST_F(DeviceTest, TranslucentSlotsAreDrawnAfterOpaqueOnes) {
  Screen(1, 2, 0x80FF0000);  // translucent red in front, lower slot
  Screen(2, 3, kGreen);      // opaque green behind
  Draw();
  const Rgb c = At(32, 32);
  EXPECT_NEAR(c.r, 128, 2);
  EXPECT_NEAR(c.g, 127, 2);
  EXPECT_EQ(c.b, 0);
}

TEST_F(DeviceTest, WithinAPassAnEarlierPolygonHidesLaterOnesWhereItWroteDepth) {
  Screen(1, 2, 0x80FF0000);
  Screen(2, 3, 0x8000FF00);
  Draw();
  const Rgb c = At(32, 32);
  EXPECT_EQ(c.g, 0);
  EXPECT_NEAR(c.r, 128, 2);
}

TEST_F(DeviceTest, DepthTestOffDrawsInSubmissionOrder) {
  Screen(1, 2, kRed);
  Screen(2, 3, kGreen);
  Rectangle(2, 0, 10, -10, 10, 1, kWhite);  // right half: nearer still, drawn last in slot 2
  device_.SetDepthTest(false);
  Draw();
  EXPECT_EQ(At(16, 32), (Rgb{0, 255, 0}));
  EXPECT_EQ(At(48, 32), (Rgb{255, 255, 255}));
  device_.SetDepthTest(true);
  Draw();
  EXPECT_EQ(At(16, 32), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(48, 32), (Rgb{255, 255, 255}));
}

TEST_F(DeviceTest, PointSampledTextureShowsItsTexelsUnblended) {
  const std::vector<uint32_t> texels = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  Screen(1, 2, kWhite);
  Texture(1, 2, 2, texels);
  Draw();
  std::set<std::array<uint8_t, 3>> seen;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Rgb c = At(x, y);
      seen.insert({c.r, c.g, c.b});
    }
  EXPECT_EQ(seen,
            (std::set<std::array<uint8_t, 3>>{
                {0x10, 0x20, 0x30}, {0x40, 0x50, 0x60}, {0x70, 0x80, 0x90}, {0xA0, 0xB0, 0xC0}}));
  EXPECT_EQ(At(0, 0), (Rgb{0x10, 0x20, 0x30}));
  EXPECT_EQ(At(63, 63), (Rgb{0xA0, 0xB0, 0xC0}));
}

TEST_F(DeviceTest, UntexturedSlotShowsItsVertexColourAndAlpha) {
  Screen(0, 2, 0x80FFFFFF);
  Draw();
  const Rgb c = At(32, 32);  // 128 + 128 x 127 / 255
  EXPECT_EQ(c.r, 128);
  EXPECT_EQ(c.g, 128);
  EXPECT_NEAR(c.b, 192, 1);
}

// Pixel centres lie at whole coordinates, counted from the top-left: an edge at 16.25 covers
// pixel 16 and an edge at 15.75 does not.
TEST_F(DeviceTest, PixelCentresLieAtWholeCoordinates) {
  const float t = std::tan(kFieldOfView / 2), z = 2;
  auto ndc = [](float pixel) { return 2 * pixel / kSize - 1; };
  TextureSlot slot = 0;
  for (const float edge : {16.25f, 15.75f}) {
    buckets_.SlotVertices[slot].clear();
    ++slot;
    // Right edge at x = edge, top edge at y = edge.
    Rectangle(slot, -10, ndc(edge) * z * t, -10, -ndc(edge) * z * t, z, kRed);
    Draw();
    int columns = 0, rows = 0;
    for (int x = 0; x < kSize; ++x) columns += At(x, 40) == Rgb{255, 0, 0};
    for (int y = 0; y < kSize; ++y) rows += At(4, y) == Rgb{255, 0, 0};
    EXPECT_EQ(columns, edge > 16 ? 17 : 16) << edge;
    EXPECT_EQ(rows, kSize - (edge > 16 ? 17 : 16)) << edge;
  }
}

// A frame handed over keeps its pixels, and a buffer given back for the next frame is read into
// whole, whatever it held.
TEST_F(DeviceTest, AFrameHandedOverLeavesItsBufferForTheNext) {
  Screen(0, 2, kWhite);
  Draw();
  Picture white;
  device_.SwapLastFrame(white);
  EXPECT_TRUE(device_.LastFrame().Empty());
  ASSERT_EQ(white.width, kSize);
  EXPECT_EQ(white.rgb, std::vector<uint8_t>(size_t(kSize) * kSize * 3, 255));
  buckets_ = Buckets{};
  Draw();
  Picture given = white;
  device_.SwapLastFrame(given);  // the device keeps a white buffer
  Draw();
  ASSERT_EQ(device_.LastFrame().width, kSize);
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) ASSERT_EQ(At(x, y), kClear) << x << "," << y;
}

// A bucket that grows after its first upload is drawn whole in the next frame, whichever way
// the buffers are filled.
TEST_F(DeviceTest, GrownBucketsAreDrawnInTheNextFrame) {
  for (const bool reupload : {false, true}) {
    device_.reuploadEveryFrame = reupload;
    buckets_ = Buckets{};
    Rectangle(3, -10, 0, -10, 10, 2, kRed);
    Draw();
    EXPECT_EQ(At(48, 32), kClear) << reupload;
    for (int i = 0; i < 200; ++i) Rectangle(3, 0, 10, -10, 10, 2.0f + float(i), kGreen);
    Draw();
    EXPECT_EQ(At(16, 32), (Rgb{255, 0, 0})) << reupload;
    EXPECT_EQ(At(48, 32), (Rgb{0, 255, 0})) << reupload;
    EXPECT_EQ(device_.LastFilledSlot(), 3);
  }
}

// A refused object leaves its buckets shorter; a slot taken back may get another texture. What
// the device uploaded of those slots is stale then, though the counts may match again.
TEST_F(DeviceTest, ShrunkBucketsAndRetexturedSlotsAreUploadedAgain) {
  Rectangle(0, -10, 0, 0, 10, 2, kRed);  // the top left quarter
  Draw();
  Render::BeginSceneObject(buckets_, 1);  // drawn while it loads, then refused
  PolygonSink sink{buckets_, cache_, nullptr};
  // The top right quarter, through the sink, which tells the object's share of the bucket.
  sink.cQuad(0, 10, 2, 10, 10, 2, 10, 0, 2, 0, 0, 2, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  Texture(1, 1, 1, {0xFFFF0000});
  Screen(1, 3, kWhite);  // behind the quarters
  Draw();
  ASSERT_EQ(At(48, 16), (Rgb{255, 0, 0}));
  ASSERT_EQ(At(32, 48), (Rgb{255, 0, 0}));
  Render::AbandonSceneObject(buckets_);
  Render::ClearSlots(buckets_, 1);

  Rectangle(0, 0, 10, 0, 10, 2, kGreen);
  Texture(1, 1, 1, {0xFF0000FF});
  Screen(1, 3, kWhite);
  Draw();
  EXPECT_EQ(At(16, 16), (Rgb{255, 0, 0}));
  EXPECT_EQ(At(48, 16), (Rgb{0, 255, 0})) << "the bucket's new quarter, not what was uploaded";
  EXPECT_EQ(At(32, 48), (Rgb{0, 0, 255})) << "the slot's new texture";
}

}  // namespace

// Lit, a face seen head-on keeps its colour, one turned away from the eye is darker (a third
// of it edge-on), whichever side is seen; unlit, each shows its vertex colour.
TEST_F(DeviceTest, TheLightFromTheCameraShadesEachFaceByHowSquarelyItFacesTheEye) {
  Rectangle(0, -10, 0, -10, 10, 2, kWhite);  // left half, head-on
  // Right half, turned 60 degrees about y: z grows with x.
  const float slope = std::sqrt(3.0f);
  const glm::vec3 tl{0, 10, 2}, tr{10, 10, 2 + 10 * slope}, br{10, -10, 2 + 10 * slope},
      bl{0, -10, 2};
  Triangle(0, {tl, tr, br}, kWhite);
  Triangle(0, {br, bl, tl}, kWhite);
  for (const bool lit : {true, false}) {
    device_.SetLighting(lit);
    Draw();
    const Rgb headOn = At(24, 32), turned = At(40, 32);
    if (!lit) {
      EXPECT_EQ(headOn, (Rgb{255, 255, 255}));
      EXPECT_EQ(turned, (Rgb{255, 255, 255}));
      continue;
    }
    EXPECT_GT(headOn.r, 245);
    EXPECT_GT(turned.r, 255 / 3);
    EXPECT_LT(turned.r, 200);
    EXPECT_EQ(turned.r, turned.b);
  }
}
