#pragma once
// What the Model 1 and Model 2 decoders share: the arithmetic of their geometry processors and
// the polygon limit of a run.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "export/object_files.h"
#include "rom/images.h"
#include "scene/sink.h"

namespace TEMP {
constexpr int32_t kPolygonLimit = 500000;  // from this count on, nothing reaches the sink
}

namespace TGP {
// x / 2^n, truncated toward zero (2^n formed in double precision, converted to 32 bits). n must
// be 0 to 30; any other n throws DataError(BadData), as 2^n then is no 32-bit divisor.
int32_t DivPow2(int32_t x, int32_t n);
// x * 2^n in double precision, converted to 32 bits rounding half to even; n may be negative. A
// result outside the 32-bit range throws DataError(BadData).
int32_t MulPow2(int32_t x, int32_t n);
}  // namespace TGP

// The Model 1 object walker: reads the object table of the program image, decodes every object
// it names from the model image as untextured opaque quads for the sink, and writes each object
// as one export object named by its model index.

namespace TGP {

// The object table: 16-byte entries in V60Data from the first to the last offset, inclusive.
constexpr int32_t kObjectTableFirst = 0xE0000;
constexpr int32_t kObjectTableLast = 0xEC970;
constexpr int32_t kObjectTableEntries = (kObjectTableLast - kObjectTableFirst) / 16 + 1;
static_assert(kObjectTableEntries == 3224);
// Each object reads at most kObjectLimit + 1 polygon records.
constexpr int32_t kObjectLimit = 5500;
// Colour bases name TgpColor entries from this colour-table address on.
constexpr int32_t kColorBase = 0x40000;

struct TgpVertex {
  float x, y, z;
};

// What one walk reads and writes; owned by the caller.
struct Walker {
  const TGP_ROM::Images& images;
  Render::PolygonSink& sink;
  modOBJ::Exporter& exporter;
  // What of the polygons stays in the sink's buckets is the buckets' own rule (keep, polygonLimit).
};

// One table entry once it has been walked.
struct ObjectReport {
  enum class Outcome { Exported, Empty, Refused };
  int32_t entry = 0;       // 0 to 3223
  int32_t modelIndex = 0;  // the object's ObjectAddress
  int32_t colorBase = 0;
  Outcome outcome = Outcome::Empty;
  int32_t polygons = 0;  // handed to the sink (R != 0); none are kept for a refused object
  std::string message;   // why a refused object was refused
  std::string warning;   // a limit the object reached: "" when none
};

struct WalkSummary {
  int32_t exported = 0;
  int32_t empty = 0;
  int32_t refused = 0;
  int64_t polygons = 0;
  int32_t walked = 0;  // entries walked: all of them unless the walk was ended early
};

// Called after every entry, exported, empty or refused: the place to draw a frame and to show
// progress. Returning false ends the walk there (a window that was closed); every object walked
// so far is complete.
using ObjectDone = std::function<bool(const ObjectReport&)>;

// Walks every entry of the table in order. A read outside V60Data, TgpModel or TgpColor refuses
// that one object (no OBJ or MTL of it is left, its polygons leave the buckets again) and the
// walk goes on with the next entry. An export file that cannot be written throws
// DataError(WriteFailed) and ends the walk.
WalkSummary CheckModelsForQuads(Walker& walker, const ObjectDone& done = nullptr);
// Walks one object, refusing it on a read outside an image (its earlier files are removed). The
// table walk hands the report to `done`, where a window draws the frame that shows the object.
ObjectReport ShowTgpObject(Walker& walker, int32_t colorBase, int32_t modelIndex, int32_t limit);
// Decodes and exports one object; returns the count of polygons handed to the sink. A read
// outside an image throws DataError(BadData) after abandoning the export object. `cut` (when
// given) tells whether the polygon list was still going when the limit stopped it.
int32_t WalkTgpObject(Walker& walker, int32_t colorBase, int32_t modelIndex, int32_t limit,
                      bool* cut = nullptr);
// Vertices in the order B, A, N1, N2; always opaque, untextured, every u and V 0.
void EmitTgpQuad(Render::PolygonSink& sink, const std::array<TgpVertex, 4>& vertices, uint8_t R,
                 uint8_t G, uint8_t B);

// Bounds-checked image reads; the index is wide so that no offset wraps before the check.
int32_t ReadV60Word(const TGP_ROM::Images& images, int64_t byteOffset);
int32_t ReadTgpModelWord(const TGP_ROM::Images& images, int64_t index);
float ReadTgpModelSingle(const TGP_ROM::Images& images, int64_t index);

}  // namespace TGP
