#pragma once
// The object scan: tests every 4-byte-aligned position of Tgp2Data as a Model 2 object record,
// reading it as DecodeTgp2Object would, and keeps the records whose polygon list decodes
// cleanly. Nothing is written and nothing reaches a sink or the texture cache.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <vector>

#include "texture/extraction.h"

namespace TGP2_ROM {
struct Images;
}

namespace TGP2 {

// Object addresses name a Tgp2Data byte offset in their low 24 bits; the scan reports them with
// this base, as the start-up object 0x0283FBB4 is written.
constexpr int32_t kScanAddressBase = 0x02000000;

// A model coordinate is plausible when it is zero or its magnitude lies in
// [2^kMinExponent, 2^kMaxExponent). Integers and random words read as floats are mostly far
// outside (small integers are denormals, large ones overflow the range).
constexpr int32_t kMinExponent = -32;
constexpr int32_t kMaxExponent = 20;
bool PlausibleCoordinate(uint32_t bits);

// The eight sheets' sides, in the order of TextureCache::SheetFileName.
using SheetSizes = std::array<TextureCache::SheetSize, 8>;

struct ScanFind {
  int32_t address = 0;    // kScanAddressBase + the record's byte offset
  int32_t quads = 0;      // polygons handed to the sink, counted as the export counts faces: a
  int32_t triangles = 0;  // quad whose last two corners coincide is a triangle
  int32_t textures = 0;   // distinct texture IDs of those polygons
  std::array<float, 3> min{}, max{};  // bounding box of their corners
};

// Tests the record of three words (list address, UV index, texture-header index): true when both
// indexes are below 2^23, its list lies in Tgp2Model, every start and new vertex coordinate is
// plausible, the list ends with a kind-0 header within the walker's limit after at least one
// polygon that reaches the sink, every texture-header step is 0 or 1, every texture-header and UV
// read lies inside Tgp2Textures, and every textured quad's rectangle fits its sheet. With `find`,
// fills its counts and box. Three zero words are padding, not an object.
bool TestTgp2Record(const TGP2_ROM::Images& images, const SheetSizes& sheets, uint32_t w0,
                    uint32_t w1, uint32_t w2, ScanFind* find = nullptr);

// Bounds on one scan's work, whatever the images hold.
struct ScanLimits {
  // Polygon records walked over all positions: some 30 times what a set of a thousand objects
  // of 20 to 400 polygons takes.
  int64_t records = int64_t{1} << 23;
  size_t objects = 100000;  // objects found
};

// Every object record in Tgp2Data, in address order. A record is judged once: a record with
// the three words of one judged before is not walked again, and one that repeats a find is the
// same object, listed at its first address. A find whose list begins inside another find's
// list, or whose three words overlap those of a find before it, is a piece of that object read
// from the wrong place and is left out. When a limit is reached, the scan stops there with a
// warning on `log` naming it, and returns what it found before.
std::vector<ScanFind> ScanTgp2Objects(const TGP2_ROM::Images& images, const SheetSizes& sheets,
                                      std::ostream* log = nullptr, const ScanLimits& limits = {});

}  // namespace TGP2
