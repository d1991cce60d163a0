// Sections: checking the input; reuse selectors; writing the records; the expected quads.
#include "demo/model1_encoder.h"

#include <bit>
#include <stdexcept>

#include "scene/sink.h"

namespace demo {
namespace {

constexpr int32_t kColorBase = 0x40000;
constexpr int32_t kMostRecords = 5501;
// Header bits the walker does not interpret: 2-7, 10-11 and 13-30. Bit 31 would change the
// truncated quotient that R comes from, so it stays clear on visible records.
constexpr uint32_t kFreeHeaderBits = 0x7FFFECFC;

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::invalid_argument("Model 1 encoder: " + what);
}

// --- Reuse selectors ---

bool SamePlace(const Point3& a, const Point3& b) {
  return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
         std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
         std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

// The selector after which the slots hold `next`'s first two corners, or 0 when none does.
// After R the next quad starts with: R = 2 (c4, c3); R = 1 (c3, c2); R = 3 (c1, c4).
int32_t ReuseFor(const Model1Quad& quad, const Model1Quad& next) {
  const auto& c = quad.corners;
  auto starts = [&](const Point3& first, const Point3& second) {
    return SamePlace(next.corners[0], first) && SamePlace(next.corners[1], second);
  };
  if (starts(c[3], c[2])) return 2;
  if (starts(c[2], c[1])) return 1;
  if (starts(c[0], c[3])) return 3;
  return 0;
}

// --- Writing the records ---

struct Writer {
  TGP_ROM::Images& images;
  uint32_t word;  // next TgpModel word index

  void Put(uint32_t value) { images.TgpModel.SetWord32(word++, value); }
  void Put(const Point3& p) {
    Put(std::bit_cast<uint32_t>(p.x));
    Put(std::bit_cast<uint32_t>(p.y));
    Put(std::bit_cast<uint32_t>(p.z));
  }
  // Header, three words the walker skips, then the new vertices N1 and N2.
  void Record(uint32_t header, const Point3& n1, const Point3& n2) {
    Put(header);
    Put(std::bit_cast<uint32_t>(0.0f));
    Put(std::bit_cast<uint32_t>(1.0f));
    Put(header ^ 0x5A5A5A5A);
    Put(n1);
    Put(n2);
  }
};

uint32_t Noise(uint32_t n) {
  return (n * 0x9E3779B1u) & kFreeHeaderBits;
}

// A colour word: the palette entry in bits 0-9, and upper bits the walker masks away.
uint16_t ColourWord(int32_t palette, int32_t entry) {
  return static_cast<uint16_t>(palette | ((entry * 37) & 0x3F) << 10);
}

}  // namespace

EncodedModel1Object EncodeModel1Object(TGP_ROM::Images& images, const Model1Object& object,
                                       const Model1Placement& placement) {
  for (const Model1Quad& q : object.quads) {
    Require(q.kind >= 1 && q.kind <= 3, "kind must be 1 to 3");
    Require(q.palette >= 0 && q.palette < 1024, "palette entries are 0 to 1023");
  }
  Require(placement.modelIndex >= 0 && placement.colourEntry >= 0, "placement out of range");
  EncodedModel1Object out;
  out.placement = placement;
  out.colorBase = placement.colourEntry + kColorBase;
  out.quads = object.quads;

  Writer w{images, static_cast<uint32_t>(placement.modelIndex)};
  const auto& quads = object.quads;
  if (quads.empty()) {
    w.Put(Point3{});
    w.Put(Point3{});
  } else {
    w.Put(quads[0].corners[1]);  // slot A
    w.Put(quads[0].corners[0]);  // slot B
  }

  int32_t entry = placement.colourEntry;
  int32_t current = -1;  // palette entry stored at `entry`; -1 when nothing is there yet
  bool advance = false;
  auto setColour = [&](int32_t palette) {
    images.TgpColor.SetWord16(static_cast<uint64_t>(entry), ColourWord(palette, entry));
    current = palette;
  };
  if (placement.advanceFirst && !quads.empty()) {
    setColour(quads[0].palette ^ 0x155);  // the colour the walker must skip
    advance = true;
  }
  for (size_t i = 0; i < quads.size(); ++i) {
    const Model1Quad& q = quads[i];
    if (advance || (current >= 0 && current != q.palette)) {
      ++entry;
      current = -1;
      advance = true;
    }
    if (current < 0) setColour(q.palette);
    const bool last = i + 1 == quads.size();
    const int32_t reuse = last ? 2 : ReuseFor(q, quads[i + 1]);
    const uint32_t header = static_cast<uint32_t>(q.kind) |
                            static_cast<uint32_t>(reuse == 0 ? 2 : reuse) << 8 |
                            (advance ? 0x1000u : 0u) | Noise(static_cast<uint32_t>(i));
    w.Record(header, q.corners[2], q.corners[3]);
    ++out.records;
    advance = false;
    if (reuse == 0) {
      // A hidden quad whose new vertices become slots A and B for the next quad.
      const Model1Quad& next = quads[i + 1];
      uint32_t hidden = static_cast<uint32_t>(next.kind) | Noise(static_cast<uint32_t>(~i));
      if (placement.allOnesJumps) {
        hidden = 0xFFFFFFFF;
        ++entry;  // its bit 12 moves the pointer on to an entry not written yet
        current = -1;
      }
      w.Record(hidden, next.corners[1], next.corners[0]);
      ++out.records;
      ++out.hidden;
    }
  }
  Require(out.records <= kMostRecords, "more than 5501 records");
  if (out.records < kMostRecords) w.Put(0x00000300u | Noise(0xE17D));  // bits 0-1 clear: the end
  out.modelEnd = w.word;
  out.colourEnd = entry + 1;
  return out;
}

EncodedModel1Object EncodeEmptyModel1Object(TGP_ROM::Images& images, int32_t modelIndex) {
  Model1Placement placement;
  placement.modelIndex = modelIndex;
  return EncodeModel1Object(images, Model1Object{}, placement);
}

void WriteObjectTableEntry(TGP_ROM::Images& images, int32_t entry, int32_t modelIndex,
                           int32_t colorBase) {
  Require(entry >= 0 && entry < 3224, "the object table has entries 0 to 3223");
  const uint64_t word = (0xE0000u + 16u * static_cast<uint32_t>(entry)) / 4;
  images.V60Data.SetWord32(word, static_cast<uint32_t>(modelIndex));
  images.V60Data.SetWord32(word + 1, static_cast<uint32_t>(colorBase));
  images.V60Data.SetWord32(word + 2, 0xC0DE0000u | static_cast<uint32_t>(entry));
  images.V60Data.SetWord32(word + 3, ~static_cast<uint32_t>(entry));
}

// --- The expected quads ---

void ReplayModel1Object(const EncodedModel1Object& object, const std::vector<uint32_t>& palette,
                        Render::PolygonSink& sink) {
  for (const Model1Quad& q : object.quads) {
    const uint32_t c = palette.at(static_cast<size_t>(q.palette));
    const auto& p = q.corners;
    sink.cQuad(p[0].x, p[0].y, p[0].z, p[1].x, p[1].y, p[1].z, p[2].x, p[2].y, p[2].z, p[3].x,
               p[3].y, p[3].z, static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
               static_cast<uint8_t>(c >> 16), 255, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
}

}  // namespace demo
