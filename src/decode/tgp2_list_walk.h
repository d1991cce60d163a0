#pragma once
// The object scan's walk of one record's polygon list, and the runs of polygon records it has
// measured: a list that begins inside a run measured before is judged from the run's sums, not
// walked again, with the verdict and the count of records the walk would give. Internal to
// decode/; the scan's tests compare the two.
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/tgp2.h"
#include "decode/tgp2_record_bits.h"
#include "rom/images.h"

namespace TGP2::scan {

// The images are little-endian, as the machines this runs on.
static_assert(std::endian::native == std::endian::little);

inline uint32_t Load32(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Two words: the first in the low half.
inline uint64_t Load64(const uint8_t* p) {
  uint64_t words;
  std::memcpy(&words, p, 8);
  return words;
}

inline uint16_t Load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The images as word arrays; every index is checked by the caller against the counts.
struct Words {
  const uint8_t* model;
  uint64_t modelWords;
  const uint8_t* textures;
  uint64_t textureWords;  // 16-bit words
  explicit Words(const TGP2_ROM::Images& images)
      : model(images.Tgp2Model.bytes.data()),
        modelWords(images.Tgp2Model.size() / 4),
        textures(images.Tgp2Textures.bytes.data()),
        textureWords(images.Tgp2Textures.size() / 2) {}
  uint32_t Model(uint64_t i) const { return Load32(model + 4 * i); }
  uint16_t Texture(uint64_t i) const { return Load16(textures + 2 * i); }
};

// A list record by its own words, whatever the texture indexes: the end of the list, a polygon
// whose words the walk takes (its new vertices plausible, its texture-header step 0 or 1), or
// one it stops on.
enum class Shape { End, Polygon, Fault };

// Whether the polygon record at `p` with header bits `h` is one the walk takes.
inline bool PolygonTaken(const Words& w, uint64_t p, uint32_t h) {
  const int64_t words = bits::NewVertexWords(h);
  if (p + uint64_t(bits::kFirstNewWord + words) > w.modelWords || bits::TextureStep(h) > 1)
    return false;
  for (int64_t k = 0; k < words; ++k)
    if (!PlausibleCoordinate(w.Model(p + bits::kFirstNewWord + uint64_t(k)))) return false;
  return true;
}

inline Shape RecordShape(const Words& w, uint64_t p) {
  if (p >= w.modelWords) return Shape::Fault;
  const uint32_t h = w.Model(p) & bits::kHeaderMask;
  if (bits::EndsList(h)) return Shape::End;
  return PolygonTaken(w, p, h) ? Shape::Polygon : Shape::Fault;
}

struct Walk {
  bool object = false;
  bool outOfRecords = false;  // the walk was stopped by its record budget, with no verdict
  int64_t records = 0;        // list records read
  uint64_t listEnd = 0;       // of an object: one past its ending header, a Tgp2Model word
};

// The walk of DecodeTgp2Object over the list of the record (w0, w1, w2), reading at most
// `budget` records; with `find`, its counts and box.
Walk WalkRecord(const Words& w, const SheetSizes& sheets, uint32_t w0, uint32_t w1, uint32_t w2,
                ScanFind* find, int64_t budget);

// The last run of polygon records that a walk followed to its ending header, and the walks
// that enter it. A polygon's verdict hangs on its own words, which the run holds, and on the
// two texture indexes it reads, which are those of the list's start plus the steps and UV
// words of the polygons before it: sums the run holds too. So a list inside the run is judged
// from the sums: the bounds of the indexes (which only grow) by a binary search, the headers
// read (one per texture-header step, a single one in a list with no step) one by one.
class KnownRun {
 public:
  KnownRun(const Words& w, const SheetSizes& sheets) : w_(w), sheets_(sheets) {}

  // What WalkRecord(w, sheets, w0, w1, w2, nullptr, budget) gives, with the records of the
  // run taken from the sums. A long list walked to its ending header makes its run the one
  // known once a second list begins in it; one walked into the known run adds its records.
  Walk Judge(uint32_t w0, uint32_t w1, uint32_t w2, int64_t budget);

 private:
  struct Rest {
    bool ended;       // the list ends with no fault
    int64_t records;  // read from the entry
  };
  bool Holds(uint64_t first) const;
  static bool EndsWithin(uint64_t first, uint64_t stop);
  Rest JudgeFrom(int64_t d, uint32_t uv, uint32_t header) const;
  void Learn(uint64_t first, uint64_t stop);
  void Extend(uint64_t first);

  const Words& w_;
  const SheetSizes& sheets_;
  // By d, the records from the ending header back (record stop - 10 d; 0 is the ending header),
  // over the records from d down to 1: the texture-header steps, the UV words, the polygons that
  // reach the sink; and the nearest record at or after d (the largest d' <= d, 0 for none) with
  // a texture-header step, and that is a quad.
  std::vector<int32_t> steps_, uvWords_, visible_, nextStep_, nextQuad_;
  uint64_t stop_ = 0, first_ = 0;  // Tgp2Model words; none known while steps_ is empty
  // The last long list walked to its ending header that made no sums yet: its first record and
  // its ending header, 0 for none.
  uint64_t walkedFirst_ = 0, walkedStop_ = 0;
};

}  // namespace TGP2::scan
