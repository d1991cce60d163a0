// Sections: materials; geometry (ground, shadow, body, cabin, wheels); the sheet bitmaps.
// Units: the car is 4 long (x), 2 wide (z), y up; the ground is a 12 x 12 checker at y = 0.
// Every face is wound clockwise as seen from outside, the side the viewer draws; shared corners
// keep the strips and fans of the vertex-reuse selectors.
#include "demo/demo_model.h"

#include <array>
#include <cmath>
#include <numbers>

namespace demo {
namespace {

// --- Materials ---

constexpr uint16_t kWhite = 0x7FFF;

Material MakeTextured(int32_t mode, int32_t widthExp, int32_t heightExp, int32_t x, int32_t y,
                      bool secondSheet) {
  Material m;
  m.mode = mode;
  m.widthExp = widthExp;
  m.heightExp = heightExp;
  m.x = x;
  m.y = y;
  m.secondSheet = secondSheet;
  m.colour = kWhite;
  return m;
}

Material MakePlain(int32_t mode, uint16_t colour) {
  Material m;
  m.mode = mode;
  m.colour = colour;
  return m;
}

DemoMaterials BuildMaterials() {
  DemoMaterials m;
  m.ground = MakeTextured(2, 1, 1, 0, 0, false);    // 64 x 64
  m.side = MakeTextured(2, 2, 1, 896, 1024, true);  // 128 x 64, T2 bit 5 and X bits high
  m.top = MakeTextured(2, 1, 1, 32, 320, true);     // 64 x 64
  m.window = MakeTextured(7, 1, 0, 64, 64, false);  // 64 x 32, "a" sheet, alpha 128
  m.ends = MakeTextured(3, 1, 0, 0, 0, true);       // 64 x 32, "a" sheet, alpha 255
  m.tyre = MakePlain(0, 0x8421);                    // bit 15 set: ignored by the lookup
  // A texture of its own: the untextured slot holds the opaque tyres, and a slot is drawn
  // opaque or translucent as a whole.
  m.shadow = MakeTextured(6, 0, 0, 128, 0, false);  // 32 x 32, alpha 128
  return m;
}

// --- Geometry ---

struct P {
  float x, y, z;
};

Corner C(const P& p, int32_t u, int32_t v, int32_t eighths = 0) {
  return Corner{p.x, p.y, p.z, u, v, eighths};
}

void AddQuad(Model2Object& o, const Material& m, std::array<Corner, 4> c) {
  o.polygons.push_back({{c.begin(), c.end()}, m});
}

void AddTri(Model2Object& o, const Material& m, std::array<Corner, 3> c) {
  o.polygons.push_back({{c.begin(), c.end()}, m});
}

// Four rows of four cells; each row is one strip, so a hidden jump starts every row but the
// first. The eighths vary so that UV truncation matters.
void AddGround(Model2Object& o, const Material& m) {
  constexpr float kCell = 3.0f;
  for (int row = 0; row < 4; ++row) {
    const float z0 = -6.0f + kCell * static_cast<float>(row), z1 = z0 + kCell;
    for (int column = 0; column < 4; ++column) {
      const float x0 = -6.0f + kCell * static_cast<float>(column), x1 = x0 + kCell;
      const int32_t e = (row + column) % 8;
      AddQuad(o, m,
              {C({x0, 0, z0}, 0, 0, 7 - e), C({x0, 0, z1}, 0, 64, e), C({x1, 0, z1}, 64, 64, 7),
               C({x1, 0, z0}, 64, 0, e)});
    }
  }
}

void AddShadow(Model2Object& o, const Material& m) {
  constexpr float y = 0.02f;
  AddQuad(o, m,
          {C({2.2f, y, 1.2f}, 0, 0), C({2.2f, y, -1.2f}, 0, 32), C({-2.2f, y, -1.2f}, 32, 32),
           C({-2.2f, y, 1.2f}, 32, 0)});
}

// The body's four faces as one ring strip (each face shares its right edge with the next):
// left side, front, right side, back.
void AddBodyRing(Model2Object& o, const DemoMaterials& m) {
  const std::array<P, 4> bottom = {P{-2, 0.4f, -1}, P{2, 0.4f, -1}, P{2, 0.4f, 1}, P{-2, 0.4f, 1}};
  const std::array<P, 4> top = {P{-2, 1.2f, -1}, P{2, 1.2f, -1}, P{2, 1.2f, 1}, P{-2, 1.2f, 1}};
  for (int k = 0; k < 4; ++k) {
    const int next = (k + 1) % 4;
    const bool side = k % 2 == 0;
    const int32_t u = side ? 128 : 64, v = side ? 64 : 32;
    AddQuad(o, side ? m.side : m.ends,
            {C(bottom[k], 0, v), C(top[k], 0, 0), C(top[next], u, 0), C(bottom[next], u, v, 3)});
  }
}

// Trunk and roof as quads, the hood as a fan of two triangles around its back-left corner.
void AddBodyTop(Model2Object& o, const Material& m) {
  constexpr float y = 1.2f, roof = 1.9f;
  AddQuad(o, m,
          {C({-1.2f, y, 1}, 20, 64), C({-1.2f, y, -1}, 20, 0), C({-2, y, -1}, 0, 0),
           C({-2, y, 1}, 0, 64)});
  AddQuad(o, m,
          {C({0.6f, roof, 0.8f}, 40, 64), C({0.6f, roof, -0.8f}, 40, 0),
           C({-0.9f, roof, -0.8f}, 0, 0), C({-0.9f, roof, 0.8f}, 0, 64)});
  const P h0{1, y, -1}, h1{2, y, -1}, h2{2, y, 1}, h3{1, y, 1};
  AddTri(o, m, {C(h1, 64, 0), C(h0, 38, 0), C(h2, 64, 64, 5)});
  AddTri(o, m, {C(h2, 64, 64, 5), C(h0, 38, 0), C(h3, 38, 64)});
}

// Four glass faces from the body's top edge up to the narrower roof, one ring strip.
void AddCabin(Model2Object& o, const Material& m) {
  const std::array<P, 4> low = {P{-1.2f, 1.2f, -1}, P{1, 1.2f, -1}, P{1, 1.2f, 1},
                                P{-1.2f, 1.2f, 1}};
  const std::array<P, 4> high = {P{-0.9f, 1.9f, -0.8f}, P{0.6f, 1.9f, -0.8f}, P{0.6f, 1.9f, 0.8f},
                                 P{-0.9f, 1.9f, 0.8f}};
  for (int k = 0; k < 4; ++k) {
    const int next = (k + 1) % 4;
    AddQuad(o, m, {C(low[k], 0, 32), C(high[k], 0, 0), C(high[next], 64, 0), C(low[next], 64, 32)});
  }
}

constexpr int kRim = 12;

// Rim points of a wheel in the xy plane at depth z, computed once so that shared corners
// carry identical bits.
std::array<P, kRim + 1> Rim(float cx, float z) {
  std::array<P, kRim + 1> rim{};
  for (int k = 0; k <= kRim; ++k) {
    const double angle = 2.0 * std::numbers::pi * (k % kRim) / kRim;
    rim[k] = P{cx + static_cast<float>(0.4 * std::cos(angle)),
               0.4f + static_cast<float>(0.4 * std::sin(angle)), z};
  }
  return rim;
}

// The four wheels use the four ways a fan can share vertices: triangles around vertex 2 (each
// next starts with vertices 3, 2) and around vertex 1 (1, 3); kite quads around vertex 2 (3, 2)
// and quads around vertex 1 (1, 4).
void AddWheels(Model2Object& o, const Material& m) {
  const P leftFront{1.3f, 0.4f, -1.02f}, rightFront{1.3f, 0.4f, 1.02f};
  const P leftRear{-1.3f, 0.4f, -1.02f}, rightRear{-1.3f, 0.4f, 1.02f};
  auto rim = Rim(leftFront.x, leftFront.z);
  for (int k = 0; k < kRim; ++k)
    AddTri(o, m, {C(rim[k], 0, 0), C(leftFront, 0, 0), C(rim[k + 1], 0, 0)});
  rim = Rim(rightFront.x, rightFront.z);
  for (int k = 0; k < kRim; ++k)
    AddTri(o, m, {C(rightFront, 0, 0), C(rim[k], 0, 0), C(rim[k + 1], 0, 0)});
  rim = Rim(leftRear.x, leftRear.z);
  for (int k = 0; k < kRim; k += 2)
    AddQuad(o, m, {C(rim[k], 0, 0), C(leftRear, 0, 0), C(rim[k + 2], 0, 0), C(rim[k + 1], 0, 0)});
  rim = Rim(rightRear.x, rightRear.z);
  for (int k = 0; k < kRim; k += 2)
    AddQuad(o, m, {C(rightRear, 0, 0), C(rim[k], 0, 0), C(rim[k + 1], 0, 0), C(rim[k + 2], 0, 0)});
}

// --- The sheet bitmaps ---

constexpr uint32_t kKey = 0x123456;      // colour key of the plain sheets
constexpr uint32_t kMagenta = 0xFF00FF;  // colour key of the "a" sheets
constexpr uint32_t kPaint = 0xC81E1E;
constexpr uint32_t kStripe = 0xF0F0F0;

// 3 x 5 digits, one row of three bits per nibble, top row first.
constexpr std::array<uint32_t, 10> kDigits = {0x75557, 0x22222, 0x71747, 0x71717, 0x55711,
                                              0x74717, 0x74757, 0x71111, 0x75757, 0x75717};

void DrawDigit(Picture& p, int32_t x, int32_t y, int digit, int32_t scale, uint32_t colour) {
  const uint32_t glyph = kDigits.at(digit);
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 3; ++column)
      if (glyph >> (4 * (4 - row)) >> (2 - column) & 1)
        p.Fill(x + column * scale, y + row * scale, scale, scale, colour);
}

void DrawGround(Picture& p, const Material& m) {
  for (int32_t y = 0; y < 64; y += 8)
    for (int32_t x = 0; x < 64; x += 8)
      p.Fill(m.x + x, m.y + y, 8, 8, ((x + y) / 8) % 2 ? 0x303838 : 0xD8E0D8);
}

void DrawShadow(Picture& p, const Material& m) {
  p.Fill(m.x, m.y, 32, 32, 0x101010);
}

void DrawSide(Picture& p, const Material& m) {
  p.Fill(m.x, m.y, 128, 64, kPaint);
  p.Fill(m.x, m.y + 34, 128, 8, kStripe);
  p.Fill(m.x + 44, m.y + 10, 40, 44, kStripe);
  DrawDigit(p, m.x + 49, m.y + 14, 7, 6, 0x101010);
  for (int32_t x = 100; x < 124; x += 4) p.Fill(m.x + x, m.y + 52, 2, 6, kKey);  // vent
}

void DrawTop(Picture& p, const Material& m) {
  p.Fill(m.x, m.y, 64, 64, kPaint);
  p.Fill(m.x, m.y + 22, 64, 6, kStripe);
  p.Fill(m.x, m.y + 36, 64, 6, kStripe);
}

void DrawWindow(Picture& p, const Material& m) {
  p.Fill(m.x, m.y, 64, 32, 0x202020);
  p.Fill(m.x + 2, m.y + 2, 60, 28, 0x5078B4);
  for (int32_t y = 2; y < 30; ++y)
    for (int32_t x = 2; x < 62; ++x)
      if ((x + y) % 16 < 3) p.Set(m.x + x, m.y + y, kMagenta);
}

void DrawEnds(Picture& p, const Material& m) {
  p.Fill(m.x, m.y, 64, 32, kPaint);
  p.Fill(m.x + 4, m.y + 8, 12, 12, 0xFFF0B0);
  p.Fill(m.x + 48, m.y + 8, 12, 12, 0xFFF0B0);
  p.Fill(m.x + 20, m.y + 8, 24, 16, 0x181818);
  for (int32_t y = 10; y < 24; y += 4) p.Fill(m.x + 22, m.y + y, 20, 2, kMagenta);  // grille slots
}

// Unused parts of a sheet: a coarse grid, so that a wrong rectangle shows.
Picture Blank(int32_t width, int32_t height, uint32_t background) {
  Picture p(width, height, background);
  for (int32_t y = 0; y < height; y += 32) p.Fill(0, y, width, 1, 0x808080);
  for (int32_t x = 0; x < width; x += 32) p.Fill(x, 0, 1, height, 0x808080);
  return p;
}

}  // namespace

const DemoMaterials& Materials() {
  static const DemoMaterials materials = BuildMaterials();
  return materials;
}

Model2Object DemoModel() {
  const DemoMaterials& m = Materials();
  Model2Object o;
  AddGround(o, m.ground);
  AddShadow(o, m.shadow);
  AddBodyRing(o, m);
  AddBodyTop(o, m.top);
  AddCabin(o, m.window);
  AddWheels(o, m.tyre);
  return o;
}

Placement DemoPlacement() {
  Placement placement;
  placement.address = 0x0283FBB4;
  placement.listWord = 0x123450;
  placement.listTag = 0x08800000;  // bits above the 23-bit word index
  // Headers in the first chip pair of the texture ROM, UV lists in the second: bytes 0x400000 to
  // 0x7FFFFF belong to no chip.
  placement.uvIndex = 0x400000;
  placement.headerIndex = 0x100000;
  placement.firstPaletteEntry = 0x20;
  return placement;
}

Model2Object SyntheticModel(int32_t count) {
  const DemoMaterials& m = Materials();
  Model2Object o;
  for (int32_t i = 0; i < count; ++i) {
    const float x0 = static_cast<float>(i) * 0.5f, x1 = static_cast<float>(i + 1) * 0.5f;
    AddQuad(o, (i / 100) % 2 ? m.top : m.ground,
            {C({x0, 0, 0}, 0, 0), C({x0, 0, 1}, 0, 64, i % 8), C({x1, 0, 1}, 64, 64),
             C({x1, 0, 0}, 64, 0, 7)});
  }
  return o;
}

std::vector<Sheet> DemoSheets() {
  const DemoMaterials& m = Materials();
  std::vector<Sheet> sheets;
  Picture first = Blank(512, 512, kKey);
  DrawGround(first, m.ground);
  DrawShadow(first, m.shadow);
  Picture second = Blank(1024, 1088, kKey);
  DrawSide(second, m.side);
  DrawTop(second, m.top);
  Picture firstKeyed = Blank(512, 512, kMagenta);
  DrawWindow(firstKeyed, m.window);
  Picture secondKeyed = Blank(512, 512, kMagenta);
  DrawEnds(secondKeyed, m.ends);
  sheets.push_back({"texture0_0.bmp", first});
  sheets.push_back({"texture1_0.bmp", Blank(256, 256, kKey)});
  sheets.push_back({"texture2_0.bmp", Blank(256, 256, kKey)});
  sheets.push_back({"texture0_1.bmp", second});
  sheets.push_back({"texture0_0a.bmp", firstKeyed});
  sheets.push_back({"texture1_0a.bmp", Blank(256, 256, kMagenta)});
  sheets.push_back({"texture2_0a.bmp", Blank(256, 256, kMagenta)});
  sheets.push_back({"texture0_1a.bmp", secondKeyed});
  return sheets;
}

}  // namespace demo
