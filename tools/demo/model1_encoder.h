#pragma once
// The Model 1 encoder: writes objects into the Model 1 images so that the object walker hands
// back exactly the quads it was given. It is the inverse of the walker: it picks the start
// vertices and the reuse selector of every record, inserts a hidden R = 0 record where the next
// quad shares no edge with the last, and lays out the colour-table entries the colour pointer
// walks over, setting bit 12 wherever the colour changes.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "rom/images.h"

namespace Render {
struct PolygonSink;
}

namespace demo {

struct Point3 {
  float x = 0, y = 0, z = 0;
};

// One quad as the walker hands it to the sink: corners 1 to 4. Corners 3 and 4 alike make the
// sink store a triangle.
struct Model1Quad {
  std::array<Point3, 4> corners;
  int32_t palette = 0;  // TgpPalette entry, 0 to 1023
  int32_t kind = 1;     // header bits 0-1: 1, 2 or 3, all quads
};

struct Model1Object {
  std::string name;
  std::vector<Model1Quad> quads;
};

struct Model1Placement {
  int32_t modelIndex = 0x1000;  // TgpModel word index of the object
  int32_t colourEntry = 0;      // TgpColor entry the colour pointer starts at
  // The first quad sets bit 12, so its colour sits one entry on; the entry at colourEntry then
  // holds a colour that must never be seen.
  bool advanceFirst = false;
  // Hidden records use the header 0xFFFFFFFF: R = 0 only through the truncated quotient, and
  // bit 12 moves the colour pointer.
  bool allOnesJumps = false;
};

struct EncodedModel1Object {
  Model1Placement placement;
  int32_t colorBase = 0;  // colour-table address of the first entry: colourEntry + 0x40000
  int32_t records = 0;    // polygon records, hidden ones included, before the ending header
  int32_t hidden = 0;     // R = 0 records
  uint32_t modelEnd = 0;  // one past the last TgpModel word written
  int32_t colourEnd = 0;  // one past the last TgpColor entry written
  std::vector<Model1Quad> quads;
};

// Writes the object's start vertices, records and ending header into TgpModel and its colour
// words into TgpColor (the palette entry in bits 0-9, the upper bits vary and are ignored).
// Throws std::invalid_argument for input it cannot encode (more than 5501 records, a kind
// outside 1 to 3, a palette entry above 1023) and DataError when a part does not fit its image.
EncodedModel1Object EncodeModel1Object(TGP_ROM::Images& images, const Model1Object& object,
                                       const Model1Placement& placement);
// An object whose first header ends it.
EncodedModel1Object EncodeEmptyModel1Object(TGP_ROM::Images& images, int32_t modelIndex);

// Object table entry `entry` (0 to 3223) in V60Data; bytes 8-15 get filler the walker ignores.
void WriteObjectTableEntry(TGP_ROM::Images& images, int32_t entry, int32_t modelIndex,
                           int32_t colorBase);

// Hands the object's quads to the sink as the walker must: opaque, untextured, with the colours
// of `palette` (red bits 0-7, green 8-15, blue 16-23).
void ReplayModel1Object(const EncodedModel1Object& object, const std::vector<uint32_t>& palette,
                        Render::PolygonSink& sink);

}  // namespace demo
