// The Model 2 polygon decoder, fed through the command FIFO one polygon at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "decode/tgp2.h"
#include "decode/tgp2_fixture.h"
#include "texture/texture_cache.h"

namespace {

using namespace tgp2_fixture;
using TextureCache::TextureRequest;

// 16-bit word indexes into Tgp2Textures. The longest UV list placed here is seven pairs, 14 words
// from 0x200, so it ends well below the texture header at 0x300.
constexpr int32_t kUV = 0x200;
constexpr int32_t kHeaders = 0x300;

using PolygonTest = Tgp2Test;

// Header 0x101 sets bit 0 for a quad and R = 1 in bits 8 and up. The bucket holds two triangles,
// corners 1, 2, 3 then 3, 4, 1, so entry 3 repeats corner 3 and corner 4 is at entry 4. The
// cleared texture header means mode 0, untextured, which draws into slot 0.
TEST_F(PolygonTest, QuadCornersAreSlotBSlotAAndTheNewVertices) {
  Start(kUV, kHeaders);
  PushQuad(0x101);
  const auto& slot = buckets.SlotVertices[0];
  ASSERT_EQ(slot.size(), 6u);
  EXPECT_EQ(Position(slot[0]), kSlotB);
  EXPECT_EQ(Position(slot[1]), kSlotA);
  EXPECT_EQ(Position(slot[2]), kNew1);
  EXPECT_EQ(Position(slot[4]), kNew2);
}

// R = 0 hides the polygon, yet every side effect must still happen or the rest of the list decodes
// wrongly: the count rises, the texture is requested, the UV index moves by four pairs, L moves
// the header index by four words, and the new vertices take over both slots.
TEST_F(PolygonTest, QuadWithReuseZeroIsDecodedButNotEmitted) {
  PutTextureHeader(kHeaders, 0x4000);
  Start(kUV, kHeaders);
  PushQuad(0x1001);  // L = 1, R = 0

  EXPECT_EQ(decoder.Tgp2PolygonCount, 1);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(BucketVertices(), 0u);
  EXPECT_EQ(Faces(), 0u);
  // FIFO words 0 and 1 hold the running UV and header indexes, words 2 to 4 slot A and words 5 to
  // 7 slot B.
  EXPECT_EQ(Word(0), kUV + 8);
  EXPECT_EQ(Word(1), kHeaders + 4);
  EXPECT_EQ(FifoVec(2), kNew1);
  EXPECT_EQ(FifoVec(5), kNew2);
}

// The UV words are all nonzero (80 eighths, 10 texels), so a pair read by mistake would show up in
// the vertices. A quad takes 8 words and a triangle 6, which makes 14.
TEST_F(PolygonTest, UntexturedPolygonsStillAdvanceTheUVListAndPassNoUVs) {
  PutUVs(kUV, {{80, 80}, {80, 80}, {80, 80}, {80, 80}, {80, 80}, {80, 80}, {80, 80}});
  Start(kUV, kHeaders);
  PushQuad(0x101);
  EXPECT_EQ(Word(0), kUV + 8);
  // R = 1 on the quad left kNew1 in slot B, so the triangle needs a new vertex of its own to keep
  // its three corners distinct.
  PushTri(0x102, {30, 31, 32});
  EXPECT_EQ(Word(0), kUV + 14);
  for (const Render::Vertex& v : buckets.SlotVertices[0]) {
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 0.0f);
  }
  ASSERT_EQ(pools.MaterialCount(), 1);
  // Materials are numbered from 1, and an untextured one has texture ID 0.
  EXPECT_EQ(pools.MaterialPool[1].ID, 0);
}

// The mode is the top three bits of T0. In the table its bit 1 decides the texture, while alpha
// follows no single bit: modes 0, 2 and 3 are opaque, the others 128.
struct ModeCase {
  int32_t mode;
  long alpha;
  bool textured;
};
void PrintTo(const ModeCase& c, std::ostream* os) {
  *os << "mode " << c.mode;
}

class ModeTest : public Tgp2Test, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, ModeGivesAlphaAndTexture) {
  const ModeCase c = GetParam();
  PutTextureHeader(kHeaders, static_cast<uint16_t>(c.mode << 13));
  Start(kUV, kHeaders);
  PushQuad(0x101);
  ASSERT_EQ(requests.size(), c.textured ? 1u : 0u);
  if (c.textured) {
    EXPECT_EQ(requests[0].Mode, c.mode);
  }
  ASSERT_EQ(pools.MaterialCount(), 1);
  // T2 is zero here, so the ID is T0 alone, the mode shifted into place.
  EXPECT_EQ(pools.MaterialPool[1].ID, c.textured ? (c.mode << 13) : 0);
  EXPECT_EQ(std::lround(pools.MaterialPool[1].A * 255), c.alpha);
  // A triangle with the same header gets the same material but never requests the texture.
  PushTri(0x102, {30, 31, 32});
  EXPECT_EQ(requests.size(), c.textured ? 1u : 0u);
  EXPECT_EQ(pools.MaterialCount(), 1);
  EXPECT_EQ(Faces(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(ModeCase{0, 255, false}, ModeCase{1, 128, false},
                                           ModeCase{2, 255, true}, ModeCase{3, 255, true},
                                           ModeCase{4, 128, false}, ModeCase{5, 128, false},
                                           ModeCase{6, 128, true}, ModeCase{7, 128, true}));

// The ID is T2 in the high half over T0. Width is 32 << (T0 bits 0..2), height 32 << (bits 3..5),
// so 0xC00A gives 128 x 64. X is 32 times T2 bits 0..4. Y is 32 times bits 6..10, plus 1024 if bit
// 5 is set: 0x1025 gives X = 160, Y = 1024. Bit 12 selects sheet 4096, and bit 15 makes the ID
// negative.
struct RequestCase {
  uint16_t T0, T2;
  TextureRequest expected;
};
void PrintTo(const RequestCase& c, std::ostream* os) {
  *os << std::hex << "T0 " << c.T0 << " T2 " << c.T2;
}

class TextureRequestTest : public Tgp2Test, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(TextureRequestTest, TextureHeaderGivesTheRequest) {
  const RequestCase c = GetParam();
  PutTextureHeader(kHeaders, c.T0, c.T2);
  Start(kUV, kHeaders);
  PushQuad(0x101);
  ASSERT_EQ(requests.size(), 1u);
  const TextureRequest& r = requests[0];
  const TextureRequest& e = c.expected;
  EXPECT_EQ(r.ID, e.ID);
  EXPECT_EQ(r.Width, e.Width);
  EXPECT_EQ(r.Height, e.Height);
  EXPECT_EQ(r.X, e.X);
  EXPECT_EQ(r.Y, e.Y);
  EXPECT_EQ(r.Sheet, e.Sheet);
  EXPECT_EQ(r.Mode, e.Mode);
  // The sink finds the texture under the same ID, negative or not.
  EXPECT_EQ(buckets.SlotVertices[1].size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, TextureRequestTest,
    ::testing::Values(
        RequestCase{0x4000, 0, {0x4000, 32, 32, 0, 0, 0, 2}},
        RequestCase{0x403F, 0x1025, {0x1025403F, 4096, 4096, 160, 1024, 4096, 2}},
        RequestCase{0xC00A, 0x07DF, {0x07DFC00A, 128, 64, 992, 992, 0, 6}},
        RequestCase{0x6000, 0x07FF, {0x07FF6000, 32, 32, 992, 2016, 0, 3}},
        RequestCase{0x4000, 0x8000, {static_cast<int32_t>(0x80004000), 32, 32, 0, 0, 0, 2}},
        RequestCase{
            0x4000, 0xFFFF, {static_cast<int32_t>(0xFFFF4000), 32, 32, 992, 2016, 4096, 2}}));

// The division by 8 drops the fraction before the size is applied: V = 15 becomes texel 1, so 1/32
// and not 1.875/32. A coordinate equal to the full size stays 1.0 and is not wrapped to 0.
TEST_F(PolygonTest, UVWordsAreTruncatedToTexelsBeforeScaling) {
  PutTextureHeader(kHeaders, 0x4001);  // 64 wide, 32 high
  // Pairs are V then u, in eighths of a texel.
  PutUVs(kUV, {{15, 15}, {256, 512}, {7, 9}, {8, 17}, {16, 24}, {24, 32}, {255, 511}});
  Start(kUV, kHeaders);
  // The quad has to come first: it requests the texture that the triangle, which requests none, is
  // then drawn with.
  PushQuad(0x101);
  PushTri(0x102, {30, 31, 32});
  const auto& slot = buckets.SlotVertices[1];
  ASSERT_EQ(slot.size(), 9u);
  // Quad bucket order: corners 1, 2, 3, then 3, 4, 1.
  EXPECT_EQ(slot[0].v, 1.0f / 32);
  EXPECT_EQ(slot[0].u, 1.0f / 64);
  EXPECT_EQ(slot[1].v, 1.0f);
  EXPECT_EQ(slot[1].u, 1.0f);
  EXPECT_EQ(slot[2].v, 0.0f);
  EXPECT_EQ(slot[2].u, 1.0f / 64);
  EXPECT_EQ(slot[4].v, 1.0f / 32);
  EXPECT_EQ(slot[4].u, 2.0f / 64);
  // The triangle reads the next UV list, eight words on.
  EXPECT_EQ(slot[6].v, 2.0f / 32);
  EXPECT_EQ(slot[6].u, 3.0f / 64);
  EXPECT_EQ(slot[8].v, 31.0f / 32);
  EXPECT_EQ(slot[8].u, 63.0f / 64);
}

TEST_F(PolygonTest, TexturedTrianglePassesItsIDWithoutRequestingTheTexture) {
  PutTextureHeader(kHeaders, 0x4000, 0x0123);
  Start(kUV, kHeaders);
  PushTri(0x102);
  EXPECT_TRUE(requests.empty());
  ASSERT_EQ(pools.MaterialCount(), 1);
  EXPECT_EQ(pools.MaterialPool[1].ID, 0x01234000);
  EXPECT_EQ(Faces(), 1u);
  EXPECT_EQ(BucketVertices(), 0u);  // no cached texture: exported, not drawn
}

// R names the edge the next polygon shares. With quad corners B, A, new1, new2, R = 1 keeps A and
// new1, R = 2 keeps new1 and new2, R = 3 keeps new2 and B. R = 0 leaves the same slots as 2. A
// triangle follows the same table with new1 in place of new2.
struct ReuseCase {
  bool quad;
  int32_t R;
  Vec3 slotA, slotB;
};
void PrintTo(const ReuseCase& c, std::ostream* os) {
  *os << (c.quad ? "quad" : "triangle") << " R " << c.R;
}

class ReuseTest : public Tgp2Test, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(ReuseTest, ReuseSelectorPicksTheNextSlots) {
  const ReuseCase c = GetParam();
  Start(kUV, kHeaders);
  if (c.quad)
    PushQuad(c.R << 8 | 1);
  else
    PushTri(c.R << 8 | 2);
  EXPECT_EQ(FifoVec(2), c.slotA);
  EXPECT_EQ(FifoVec(5), c.slotB);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, ReuseTest,
    ::testing::Values(ReuseCase{true, 0, kNew1, kNew2}, ReuseCase{true, 1, kSlotA, kNew1},
                      ReuseCase{true, 2, kNew1, kNew2}, ReuseCase{true, 3, kNew2, kSlotB},
                      ReuseCase{false, 0, kNew1, kNew1}, ReuseCase{false, 1, kSlotA, kNew1},
                      ReuseCase{false, 2, kNew1, kNew1}, ReuseCase{false, 3, kNew1, kSlotB}));

// The palette index is 4096 + (T3 >> 6), so T3 = 0xFFC0 gives 4096 + 1023 = 5119 and the low six
// bits do not count. The entry without its bit 15 indexes the RGB table: 0x8005 reads word 5.
struct ColourCase {
  uint16_t T3;
  int64_t paletteIndex;
  uint16_t paletteEntry;
  int64_t rgbIndex;
  uint32_t rgb;
  uint32_t colour;  // the drawn vertex colour, alpha 255
};
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << std::hex << "T3 " << c.T3 << " rgb " << c.rgb;
}

class ColourTest : public Tgp2Test, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(ColourTest, ColourComesThroughPaletteAndRgbTable) {
  const ColourCase c = GetParam();
  PutTextureHeader(kHeaders, 0, 0, c.T3);
  images.Tgp2Palette.SetWord16(c.paletteIndex, c.paletteEntry);
  images.Rgb555To888.SetWord32(c.rgbIndex, c.rgb);
  Start(kUV, kHeaders);
  PushQuad(0x101);
  ASSERT_EQ(buckets.SlotVertices[0].size(), 6u);
  // For the negative entry, 0xFF808080 is -0x7F7F80. Its remainder by 256 is -128, byte 0x80 for
  // red; the quotient truncates to -0x7F7F, whose remainder -127 is byte 0x81 for green, and blue
  // is 0x81 likewise. Plain shifts and masks would give 0x80 three times.
  EXPECT_EQ(buckets.SlotVertices[0][0].colour, c.colour);
}

// Colour words hold red in bits 0..7; the drawn colour has red in 16..23.
INSTANTIATE_TEST_SUITE_P(
    Lookups, ColourTest,
    ::testing::Values(ColourCase{0, 4096, 7, 7, 0x00332211, 0xFF112233},
                      ColourCase{0xFFC0, 5119, 0x7FFF, 0x7FFF, 0x00010203, 0xFF030201},
                      ColourCase{0x003F, 4096, 9, 9, 0x00445566, 0xFF665544},
                      ColourCase{0x0040, 4097, 0x8005, 5, 0x00ABCDEF, 0xFFEFCDAB},
                      // A negative entry is split by truncating division of the signed word.
                      ColourCase{0, 4096, 1, 1, 0xFF808080, 0xFF808181}));

// The first quad brings the count to the limit less one and is drawn; the second reaches the limit
// and is not. The indexes and slots move on regardless: two quads advance the UV index by 16, and
// R = 1 puts the second quad's new1 in slot B.
TEST_F(PolygonTest, PolygonsFromTheLimitOnAreDecodedButNotEmitted) {
  decoder.Tgp2PolygonCount = TEMP::kPolygonLimit - 2;
  Start(kUV, kHeaders);
  PushQuad(0x101);
  EXPECT_EQ(BucketVertices(), 6u);
  PushQuad(0x101, {20, 21, 22}, {23, 24, 25});
  EXPECT_EQ(decoder.Tgp2PolygonCount, TEMP::kPolygonLimit);
  EXPECT_EQ(BucketVertices(), 6u);
  EXPECT_EQ(Word(0), kUV + 16);
  EXPECT_EQ(FifoVec(5), (Vec3{20, 21, 22}));
}

// A bad index is refused at the read, not when it is pushed. The UV index may therefore be
// negative for an untextured polygon, while the texture header is read for that same polygon and
// throws.
TEST_F(PolygonTest, NegativeIndexWithBit23ClearIsRefusedWhenRead) {
  Start(INT32_MIN, kHeaders);
  PushQuad(0x101);  // untextured: its UV list is never read
  EXPECT_EQ(Word(0), INT32_MIN + 8);
  // Without this the 1 that opens the next Start would be taken as a polygon header.
  Push(0);  // ends the command
  Start(kUV, INT32_MIN);
  try {
    PushQuad(0x101);
    FAIL() << "texture header read at a negative index";
  } catch (const facetry::DataError& e) {
    // The message has to name the image, so that an error from some other read does not pass.
    EXPECT_NE(std::string(e.what()).find("Tgp2Textures"), std::string::npos) << e.what();
  }
}

}  // namespace
