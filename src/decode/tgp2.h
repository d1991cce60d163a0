#pragma once
// The Model 2 decoder: the object walker that turns an object into command words, the command
// FIFO that collects one polygon at a time, and the polygon decoder that reads the polygon out
// of the FIFO and hands it to the sink.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_set>
#include <vector>

#include "decode/export_object.h"
#include "decode/tgp.h"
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
