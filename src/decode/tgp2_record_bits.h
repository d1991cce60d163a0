#pragma once
// The bits of a Model 2 object record, its polygon list and its texture headers, as the decoder
// reads them and the object scan judges them, and the walk of a list's records that both make:
// one place for both, so that the scan keeps what the decoder takes. Internal to decode/.
#include <cstdint>
#include <optional>

#include "texture/texture_cache.h"

namespace TGP2::bits {

// --- The object record: list address, UV-list index, texture-header index ---

constexpr uint32_t kListMask = 0x7FFFFF;    // a list address keeps 23 bits, a Tgp2Model word
constexpr uint32_t kIndexFault = 0x800000;  // bit 23 of either texture index ends the decoding

// --- The polygon list ---

// Six start-vertex words (slot A, then slot B), then records of ten words, quads and triangles
// alike: 0 header, 1..3 not used, 4..6 first new vertex, 7..9 second (quads only).
constexpr int64_t kStartWords = 6;
constexpr int64_t kRecordWords = 10;
constexpr int64_t kFirstNewWord = 4;
constexpr int64_t kSecondNewWord = 7;
constexpr uint32_t kHeaderMask = 0x3FFFF;  // only bits 0..17 of a header are used

// Bits 0 and 1: 0 ends the list; bit 0 set a quad, else a triangle.
constexpr bool EndsList(uint32_t header) {
  return (header & 3) == 0;
}
constexpr bool IsQuad(uint32_t header) {
  return (header & 1) != 0;
}
// The words of a polygon's new vertices, from kFirstNewWord: two vertices for a quad, one for a
// triangle.
constexpr int64_t NewVertexWords(uint32_t header) {
  return IsQuad(header) ? 6 : 3;
}
// Bits 8 and 9: the reuse selector R; R = 0 is a hidden polygon, one that only moves the slots.
constexpr uint32_t ReuseSelector(uint32_t header) {
  return (header >> 8) & 3;
}
// Bits 12..16: the texture-header step L, in headers of four 16-bit words; 2 or more is a fault.
constexpr uint32_t TextureStep(uint32_t header) {
  return (header >> 12) & 0x1F;
}
constexpr uint32_t kTextureHeaderWords = 4;
constexpr uint32_t kUVWordsPerCorner = 2;  // V, then u

// The four vertex slots of a polygon being collected.
enum class Slot { A, B, FirstNew, SecondNew };

// R picks the next polygon's slots A and B: 1 the first new vertex replaces B; 3 the second
// replaces A; 0 and 2 both new vertices replace both slots. `copy(from, to)` moves one vertex.
template <typename Copy>
void ReuseVertices(uint32_t R, Copy&& copy) {
  if (R == 1) {
    copy(Slot::FirstNew, Slot::B);
  } else if (R == 3) {
    copy(Slot::SecondNew, Slot::A);
  } else {
    copy(Slot::FirstNew, Slot::A);
    copy(Slot::SecondNew, Slot::B);
  }
}

// --- The walk of a polygon list ---

// How a walk of a list ends: on its ending header, stopped by the one walking, or cut off at its
// limit with no ending header.
enum class ListEnd { Ended, Stopped, CutOff };

// The records of a polygon list as the decoder and the scan both walk them: from record `p`, the
// `n`-th of its list (0 the first), one record after another up to the `limit`-th, until a
// kind-0 header. `header(n, p)` reads the header word of record n at Tgp2Model word p (nullopt
// stops the walk); `polygon(n, p, h)` takes each polygon record with its header bits (false
// stops the walk). On return `p` and `n` are those of the record the walk ended on.
template <typename Header, typename Polygon>
ListEnd WalkRecords(uint64_t& p, int64_t& n, int64_t limit, Header&& header, Polygon&& polygon) {
  // On locals: the calls may read the images through byte pointers, which could alias `p`.
  uint64_t at = p;
  int64_t record = n;
  ListEnd end = ListEnd::CutOff;
  for (; record <= limit; ++record, at += kRecordWords) {
    const std::optional<uint32_t> h = header(record, at);
    if (!h) {
      end = ListEnd::Stopped;
      break;
    }
    if (EndsList(*h & kHeaderMask)) {
      end = ListEnd::Ended;
      break;
    }
    if (!polygon(record, at, *h & kHeaderMask)) {
      end = ListEnd::Stopped;
      break;
    }
  }
  p = at;
  n = record;
  return end;
}

// --- The texture header: T0 mode and size, T1 unused, T2 place in the sheets and high half of
// the ID, T3 colour ---

// T0 bits 13..15; bit 1 set: textured.
constexpr int32_t Mode(uint16_t T0) {
  return (T0 >> 13) & 7;
}
constexpr bool Textured(int32_t mode) {
  return (mode & 2) != 0;
}

// The texture a textured header asks for.
inline TextureCache::TextureRequest RequestFromHeader(uint16_t T0, uint16_t T2) {
  TextureCache::TextureRequest r;
  r.Mode = Mode(T0);
  r.ID = static_cast<int32_t>(uint32_t{T2} << 16 | T0);  // T2 0x8000 and up: a negative ID
  r.Width = 32 << (T0 & 7);
  r.Height = 32 << ((T0 >> 3) & 7);
  r.X = (T2 & 0x1F) << 5;
  // T2 bits 6..10 are Y / 32 bits 0..4; bit 5 adds 1024.
  r.Y = (((T2 >> 6) & 0x1F) + (T2 & 0x20)) << 5;
  r.Sheet = T2 & 0x1000;
  return r;
}

}  // namespace TGP2::bits
