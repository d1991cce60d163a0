// Sections: image reads; one object; the table.
#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "base/data_error.h"
#include "base/format.h"
#include "decode/export_object.h"
#include "decode/tgp.h"

namespace TGP {
namespace {

using facetry::DataError;
using facetry::Fault;

TgpVertex ReadVertex(const TGP_ROM::Images& images, int64_t index) {
  return {ReadTgpModelSingle(images, index), ReadTgpModelSingle(images, index + 1),
          ReadTgpModelSingle(images, index + 2)};
}

// TgpColor entry n is colour-table address n + 0x40000.
uint16_t ReadTgpColor(const TGP_ROM::Images& images, int32_t entry) {
  if (entry < 0 || static_cast<uint64_t>(entry) >= images.TgpColor.size() / 2)
    throw DataError(Fault::BadData,
                    "colour pointer " + facetry::Hex(static_cast<uint32_t>(entry)) + " (address " +
                        facetry::Hex(static_cast<uint32_t>(entry) + kColorBase) +
                        ") lies outside TgpColor",
                    {.file = "TgpColor", .value = entry});
  return images.TgpColor.Word16(static_cast<uint64_t>(entry));
}

// A refused object leaves none of its files: an object without polygons removes the earlier
// ones as one unit, through the same commit as every other change to an object's files.
void RemoveObjectFiles(modOBJ::Exporter& exporter, int32_t modelIndex) {
  modOBJ::BeginObject(exporter);
  modOBJ::EndObject(exporter, modelIndex);
}

}  // namespace

// --- Image reads ---

int32_t ReadV60Word(const TGP_ROM::Images& images, int64_t byteOffset) {
  if (byteOffset < 0)
    throw DataError(Fault::BadData,
                    "V60Data read at negative byte offset " + std::to_string(byteOffset));
  return static_cast<int32_t>(images.V60Data.Word32AtByte(static_cast<uint64_t>(byteOffset)));
}

int32_t ReadTgpModelWord(const TGP_ROM::Images& images, int64_t index) {
  if (index < 0)
    throw DataError(Fault::BadData,
                    "TgpModel read at negative word index " + std::to_string(index));
  return static_cast<int32_t>(images.TgpModel.Word32(static_cast<uint64_t>(index)));
}

float ReadTgpModelSingle(const TGP_ROM::Images& images, int64_t index) {
  return std::bit_cast<float>(ReadTgpModelWord(images, index));
}

// --- One object ---

void EmitTgpQuad(Render::PolygonSink& sink, const std::array<TgpVertex, 4>& v, uint8_t R, uint8_t G,
                 uint8_t B) {
  sink.cQuad(v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z, v[3].x, v[3].y,
             v[3].z, R, G, B, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

int32_t WalkTgpObject(Walker& walker, int32_t colorBase, int32_t modelIndex, int32_t limit,
                      bool* cut) {
  const TGP_ROM::Images& images = walker.images;
  int32_t polygons = 0;
  if (cut) *cut = false;
  ObjectPlace place{"Model 1", modelIndex, 0};
  auto walk = [&] {
    const int64_t base = modelIndex;
    TgpVertex A = ReadVertex(images, base);
    TgpVertex B = ReadVertex(images, base + 3);
    // The pointer wraps as a 32-bit number; only reading an entry outside the table is a fault.
    uint32_t colour = static_cast<uint32_t>(colorBase) - static_cast<uint32_t>(kColorBase);
    int64_t p = base + 6;
    bool ended = limit < 0;
    for (int64_t n = 0; n <= limit; ++n, p += 10) {
      place.polygon = static_cast<int32_t>(n + 1);
      // Record: word 0 header, 1-3 not interpreted, 4-6 new vertex N1, 7-9 new vertex N2.
      const int32_t h = ReadTgpModelWord(images, p);
      if ((h & 3) == 0) {  // kinds 1, 2 and 3 are all quads
        ended = true;
        break;
      }
      if (h & 0x1000) ++colour;
      const TgpVertex N1 = ReadVertex(images, p + 4);
      const TgpVertex N2 = ReadVertex(images, p + 7);
      // The selector comes from the truncated quotient, not the raw bits: 0xFFFFFFFF gives 0.
      const int32_t R = (h / 256) & 3;
      if (R != 0) {
        const uint16_t entry = ReadTgpColor(images, static_cast<int32_t>(colour));
        const int32_t c = static_cast<int32_t>(
            images.TgpPalette.Word32(entry & 0x3FF));  // red bits 0-7, green 8-15, blue 16-23
        EmitTgpQuad(walker.sink, {B, A, N1, N2}, static_cast<uint8_t>(c & 0xFF),
                    static_cast<uint8_t>(c / 256), static_cast<uint8_t>(c / 65536));
        ++polygons;
      }
      // R = 0 hides the polygon but still moves the slots, as R = 2 does.
      switch (R) {
        case 1:
          B = N1;
          break;
        case 3:
          A = N2;
          break;
        default:
          A = N1;
          B = N2;
      }
    }
    // Cut, unless the header after the last record read ends the list; one past the image is
    // not read (that would refuse an object whose every record was drawn).
    if (!ended && cut)
      *cut = static_cast<uint64_t>(p) >= images.TgpModel.size() / 4 ||
             (ReadTgpModelWord(images, p) & 3) != 0;
  };
  ExportObject(walker.sink, walker.exporter, place, walk, [] {});
  return polygons;
}

// --- The table ---

ObjectReport ShowTgpObject(Walker& walker, int32_t colorBase, int32_t modelIndex, int32_t limit) {
  ObjectReport report;
  report.modelIndex = modelIndex;
  report.colorBase = colorBase;
  // A refused object takes itself out of the scene, and so does one past the scene's limit.
  const Render::Buckets& scene = walker.sink.buckets;
  const bool limitBefore = scene.limitReached;
  bool cut = false;
  try {
    report.polygons = WalkTgpObject(walker, colorBase, modelIndex, limit, &cut);
    // Every polygon handed on adds vertices, and only an object with vertices is written.
    report.outcome =
        report.polygons > 0 ? ObjectReport::Outcome::Exported : ObjectReport::Outcome::Empty;
  } catch (const DataError& e) {
    if (e.fault() != Fault::BadData) throw;
    RemoveObjectFiles(walker.exporter, modelIndex);
    report.outcome = ObjectReport::Outcome::Refused;
    report.polygons = 0;
    report.message = e.what();
    return report;
  }
  if (cut)
    report.warning =
        "its polygon list is cut at its limit of " + std::to_string(limit + 1) + " records";
  // The export is not limited by the scene: an object past its limit is written, not drawn.
  if (scene.limitReached && !limitBefore)
    report.warning += std::string(report.warning.empty() ? "" : "; ") +
                      "the viewer reaches its limit of " + std::to_string(scene.polygonLimit) +
                      " polygons: this object and every later one are exported but not drawn";
  return report;
}

WalkSummary CheckModelsForQuads(Walker& walker, const ObjectDone& done) {
  WalkSummary summary;
  for (int32_t entry = 0; entry < kObjectTableEntries; ++entry) {
    const int32_t e = kObjectTableFirst + 16 * entry;
    // Entry: bytes 0-3 model index (word index in TgpModel), 4-7 colour base, 8-15 not read.
    const int32_t modelIndex = ReadV60Word(walker.images, e);
    const int32_t colorBase = ReadV60Word(walker.images, e + 4);
    ObjectReport report = ShowTgpObject(walker, colorBase, modelIndex, kObjectLimit);
    report.entry = entry;
    if (report.outcome == ObjectReport::Outcome::Refused)
      report.message =
          "table entry " + std::to_string(entry) + " at " + facetry::Hex(e) + ": " + report.message;
    switch (report.outcome) {
      case ObjectReport::Outcome::Exported:
        ++summary.exported;
        break;
      case ObjectReport::Outcome::Empty:
        ++summary.empty;
        break;
      case ObjectReport::Outcome::Refused:
        ++summary.refused;
    }
    summary.polygons += report.polygons;
    ++summary.walked;
    if (done && !done(report)) break;
  }
  return summary;
}

}  // namespace TGP
