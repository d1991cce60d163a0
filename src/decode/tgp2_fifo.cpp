// The Model 2 object walker and command FIFO.
//
// Sections:
//   1. Image reads       the word readers of Tgp2Model and Tgp2Data
//   2. Objects           DoOneFrame_Model2, DecodeTgp2Object: one object into one export object
//   3. Word stream       SendTgp2Object, WalkTgp2PolygonList: an object as command words
//   4. FIFO              PushTgp2Fifo: collects one polygon and hands it to the polygon decoder
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "base/data_error.h"
#include "base/format.h"
#include "decode/tgp2.h"
#include "decode/tgp2_record_bits.h"
#include "export/object_files.h"
#include "rom/images.h"
#include "scene/sink.h"

namespace TGP2 {
namespace {

using facetry::DataError;
using facetry::Fault;

// FIFO words under command 1: 0 UV-list index, 1 texture-header index, 2..7 vertex slots A and
// B, 8 polygon header, 9 and 10 fixed words, 11..16 the new vertices.
constexpr int32_t kHeaderWord = 8;
constexpr int32_t kQuadWords = 17;
constexpr int32_t kTriWords = 14;

constexpr int32_t kFixedWord = 0x7F8000;  // 255 * 2^15, pushed after every header

int32_t ReadWord(const facetry::Image& image, int64_t index) {
  if (index < 0)
    throw DataError(Fault::BadData,
                    "word index " + std::to_string(index) + " lies outside " + image.name);
  return static_cast<int32_t>(image.Word32(static_cast<uint64_t>(index)));
}

void StoreWord(Fifo& fifo, int32_t word) {
  if (fifo.Tgp2FifoCount < 0 || fifo.Tgp2FifoCount >= kFifoWords)
    throw DataError(Fault::BadData, "command " + std::to_string(fifo.Tgp2Command) +
                                        " stores more than " + std::to_string(kFifoWords) +
                                        " words in the FIFO");
  fifo.Tgp2Fifo[fifo.Tgp2FifoCount] = word;
  ++fifo.Tgp2FifoCount;
}

}  // namespace

// --- 1. Image reads ---

int32_t ReadTgp2ModelWord(const Decoder& decoder, int64_t index) {
  return ReadWord(decoder.images.Tgp2Model, index);
}

int32_t ReadTgp2DataWord(const Decoder& decoder, int64_t index) {
  return ReadWord(decoder.images.Tgp2Data, index);
}

// --- 2. Objects ---

void DoOneFrame_Model2(Decoder& decoder, modOBJ::Exporter& exporter) {
  exporter.SheetSet = 0;
  DecodeTgp2Object(decoder, exporter, kStartupObject);
}

void DecodeTgp2Object(Decoder& decoder, modOBJ::Exporter& exporter, int32_t address) {
  decoder.place.address = address;
  decoder.place.polygon = 0;
  decoder.cutBeyondCacheNow.clear();
  const int32_t texturesBefore = decoder.textures.TextureCount;
  const auto decode = [&] {
    // Object record: the low 24 bits are a byte offset into Tgp2Data; the top 8 are ignored.
    // The quotient by 4 rounds half to even, so an unaligned address picks a neighbouring word.
    const int32_t i = TGP::MulPow2(address & 0xFFFFFF, -2);
    const int32_t w0 = ReadTgp2DataWord(decoder, i);      // polygon list address
    const int32_t w1 = ReadTgp2DataWord(decoder, i + 1);  // first UV list, 16-bit index
    const int32_t w2 = ReadTgp2DataWord(decoder, i + 2);  // first texture header, 16-bit index
    SendTgp2Object(decoder, w1, w2, w0, kListLimit);
  };
  // A half-collected command would swallow the next object's command word.
  // The object's textures go with it: their PNGs are discarded with the object, so a later
  // object that uses one must cut it again.
  const auto idle = [&] {
    decoder.fifo.Tgp2Command = 0;
    decoder.fifo.Tgp2FifoCount = 0;
    if (decoder.textures.TextureCount > texturesBefore) {
      TextureCache::TakeBack(decoder.textures, texturesBefore);
      Render::ClearSlots(decoder.sink.buckets, texturesBefore + 1);
    }
    for (const int32_t ID : decoder.cutBeyondCacheNow) decoder.cutBeyondCache.erase(ID);
    decoder.cutBeyondCacheNow.clear();
  };
  TGP::ExportObject(decoder.sink, exporter, decoder.place, decode, idle);
}

// --- 3. Word stream ---

void SendTgp2Object(Decoder& decoder, int32_t uvIndex, int32_t headerIndex, int32_t listAddress,
                    int32_t limit) {
  PushTgp2Fifo(decoder, 1);
  PushTgp2Fifo(decoder, uvIndex);
  PushTgp2Fifo(decoder, headerIndex);
  WalkTgp2PolygonList(decoder, listAddress, limit);
}

void WalkTgp2PolygonList(Decoder& decoder, int32_t listAddress, int32_t limit) {
  uint64_t p = static_cast<uint32_t>(listAddress) & bits::kListMask;
  for (uint64_t k = 0; k < bits::kStartWords; ++k)
    PushTgp2Fifo(decoder, ReadTgp2ModelWord(decoder, int64_t(p + k)));
  p += bits::kStartWords;
  int64_t n = 0;
  const bits::ListEnd end = bits::WalkRecords(
      p, n, limit,
      [&](int64_t record, uint64_t at) -> std::optional<uint32_t> {
        decoder.place.polygon = static_cast<int32_t>(record + 1);
        const uint32_t h =
            static_cast<uint32_t>(ReadTgp2ModelWord(decoder, int64_t(at))) & bits::kHeaderMask;
        PushTgp2Fifo(decoder, static_cast<int32_t>(h));  // an ending header too
        return h;
      },
      [&](int64_t, uint64_t at, uint32_t h) {
        PushTgp2Fifo(decoder, kFixedWord);
        PushTgp2Fifo(decoder, 0);
        for (int64_t k = 0; k < bits::NewVertexWords(h); ++k)
          PushTgp2Fifo(decoder, ReadTgp2ModelWord(decoder, int64_t(at) + bits::kFirstNewWord + k));
        return true;
      });
  // Idles the FIFO: a command word 0 after an ending header, or the header that ends a list cut
  // off by the limit.
  PushTgp2Fifo(decoder, 0);
  if (end != bits::ListEnd::Ended)
    Warn(decoder, "the polygon list is cut at its limit of " + std::to_string(int64_t{limit} + 1) +
                      " records; the rest of it is not read");
}

void Warn(const Decoder& decoder, const std::string& text) {
  if (!decoder.log) return;
  *decoder.log << "warning: " << decoder.place.model << " object "
               << facetry::Hex(static_cast<uint32_t>(decoder.place.address));
  if (decoder.place.polygon > 0) *decoder.log << ", polygon " << decoder.place.polygon;
  *decoder.log << ": " << text << "\n";
}

void SayCacheFull(const Decoder& decoder) {
  if (!decoder.log || decoder.cutBeyondCache.empty()) return;
  const size_t beyond = decoder.cutBeyondCache.size();
  *decoder.log << "warning: the texture cache was full (" << TextureCache::kSlots - 1
               << " textures): " << beyond << (beyond == 1 ? " texture" : " textures")
               << " beyond it exported but not drawn\n";
}

// --- 4. FIFO ---

void PushTgp2Fifo(Decoder& decoder, int32_t word) {
  Fifo& fifo = decoder.fifo;
  if (fifo.Tgp2Command == 0) {
    fifo.Tgp2Command = word & 0xF;
    fifo.Tgp2FifoCount = 0;
    return;
  }
  StoreWord(fifo, word);
  if (fifo.Tgp2Command != 1 || fifo.Tgp2FifoCount <= kHeaderWord) return;
  const int32_t h = fifo.Tgp2Fifo[kHeaderWord];
  if (bits::EndsList(static_cast<uint32_t>(h))) {
    fifo.Tgp2Command = 0;  // the count stays until the next command word
  } else if (bits::IsQuad(static_cast<uint32_t>(h))) {
    if (fifo.Tgp2FifoCount < kQuadWords) return;
    DecodeTgp2Quad(decoder, h);
    fifo.Tgp2FifoCount = kHeaderWord;
  } else {
    if (fifo.Tgp2FifoCount < kTriWords) return;
    DecodeTgp2Tri(decoder, h);
    fifo.Tgp2FifoCount = kHeaderWord;
  }
}

}  // namespace TGP2
