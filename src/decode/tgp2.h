#pragma once
// The Model 2 decoder: the object walker that turns an object into command words, the command
// FIFO that collects one polygon at a time, and the polygon decoder that reads the polygon out
// of the FIFO and hands it to the sink.

#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <unordered_set>
#include <vector>

#include "decode/export_object.h"
#include "decode/tgp.h"
#include "export/object_files.h"
#include "scene/sink.h"
#include "texture/extraction.h"
#include "texture/texture_cache.h"

namespace modOBJ {
struct Exporter;
}
namespace Render {
struct PolygonSink;
}
namespace TGP2_ROM {
struct Images;
}

namespace TGP2 {

constexpr int32_t kFifoWords = 32768;
constexpr int32_t kStartupObject = 0x0283FBB4;
constexpr int32_t kListLimit = 5000;

struct Fifo {
  std::array<int32_t, kFifoWords> Tgp2Fifo{};
  int32_t Tgp2FifoCount = 0;
  int32_t Tgp2Command = 0;  // 0 idle, else the current command 1..15
};

// Everything one decoding run reads and writes. Owned by the caller; the FIFO, the polygon
// count and the texture cache live for the whole run.
struct Decoder {
  const TGP2_ROM::Images& images;
  Render::PolygonSink& sink;
  TextureCache::Cache& textures;
  TextureCache::CreateTextureFn CreateTexture;
  Fifo fifo;
  int32_t Tgp2PolygonCount = 0;       // module TEMP: every polygon decoded in the run
  TGP::ObjectPlace place{"Model 2"};  // for messages
  // Warnings (a cap reached: the list's record limit, the polygon limit, a full texture cache)
  // go here, one line each, naming the object; none when null.
  std::ostream* log = nullptr;
  // Said once per run: in a long batch every later object that brings a new texture would say
  // it again. SayCacheFull gives the count at the end.
  bool warnedCacheFull = false;
  // Textures the full cache had no slot for, cut for their PNG all the same (the export needs
  // them), each once; those of the current object are listed too, to be taken back if it is
  // refused.
  std::unordered_set<int32_t> cutBeyondCache{};
  std::vector<int32_t> cutBeyondCacheNow{};
};

// "warning: Model 2 object 0x0283FBB4, polygon 3: <text>" on the decoder's log.
void Warn(const Decoder& decoder, const std::string& text);
// At the end of a run in which the texture cache was full: how many textures it had no slot
// for, on the decoder's log.
void SayCacheFull(const Decoder& decoder);

// The decoder's working vertex; the field order is the one the polygon decoder fills.
struct Tgp2Vertex {
  float x, y, z;
  float V, u;
};

// Sets the exporter's SheetSet to 0 and decodes the start-up object.
void DoOneFrame_Model2(Decoder& decoder, modOBJ::Exporter& exporter);
// Decodes one object into one export object. A data fault throws DataError(BadData) naming the
// condition, the object address, the polygon's number and the value; the export object is then
// abandoned (no OBJ or MTL of it is written, its triangles leave the buckets, the textures it
// added leave the cache and their PNGs are not kept) and the FIFO left idle for a further object.
void DecodeTgp2Object(Decoder& decoder, modOBJ::Exporter& exporter, int32_t address);
void SendTgp2Object(Decoder& decoder, int32_t uvIndex, int32_t headerIndex, int32_t listAddress,
                    int32_t limit);
void WalkTgp2PolygonList(Decoder& decoder, int32_t listAddress, int32_t limit);
void PushTgp2Fifo(Decoder& decoder, int32_t word);
int32_t ReadTgp2ModelWord(const Decoder& decoder, int64_t index);
int32_t ReadTgp2DataWord(const Decoder& decoder, int64_t index);

// The polygon decoder, called by PushTgp2Fifo when a polygon is complete.
void DecodeTgp2Quad(Decoder& decoder, int32_t header);
void DecodeTgp2Tri(Decoder& decoder, int32_t header);
float FifoWordToSingle(int32_t word);
uint16_t ReadTgp2TextureWord(const Decoder& decoder, int64_t index);
int32_t LookupTgp2Color(const Decoder& decoder, int64_t index);
void EmitTgp2Quad(Decoder& decoder, const std::array<Tgp2Vertex, 4>& vertices, uint8_t R, uint8_t G,
                  uint8_t B, uint8_t A, int32_t ID);
void EmitTgp2Tri(Decoder& decoder, const std::array<Tgp2Vertex, 3>& vertices, uint8_t R, uint8_t G,
                 uint8_t B, uint8_t A, int32_t ID);

}  // namespace TGP2

// One decoding run wired up: the texture cache, the render buckets, the export object, the sink
// that feeds both, and the Model 2 decoder over its images. The start-up, the tests, the fuzz
// targets and the benchmarks all build their run with it.

namespace TGP2_ROM {
struct Images;
}

namespace facetry {

// About 130 KiB (the decoder's FIFO): keep it on the heap. Neither copied nor moved, as the sink
// and the decoder point into it.
struct DecodingRun {
  // `dir` is the exporter's folder; `CreateTexture` makes the texture of each new cache entry.
  DecodingRun(const TGP2_ROM::Images& images, std::filesystem::path dir,
              TextureCache::CreateTextureFn CreateTexture);
  DecodingRun(const DecodingRun&) = delete;
  DecodingRun& operator=(const DecodingRun&) = delete;

  TextureCache::Cache textures;
  Render::Buckets buckets;
  modOBJ::Exporter exporter;
  Render::PolygonSink sink;
  TGP2::Decoder decoder;
};

}  // namespace facetry

// The object scan: tests every 4-byte-aligned position of Tgp2Data as a Model 2 object record,
// reading it as DecodeTgp2Object would, and keeps the records whose polygon list decodes
// cleanly. Nothing is written and nothing reaches a sink or the texture cache.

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
using SheetSizes = std::array<TextureCache::SheetSize, TextureCache::kSheetCount>;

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
