// The object scan. Speed comes from the order of the tests: the record's own words (read in
// sequence) rule out almost every position before the polygon list in Tgp2Model is touched, and
// nothing is allocated per position. Bounded work comes from judging each record once: a record
// with the words of one judged before takes its verdict, a list that begins inside a long run
// of polygons measured before takes the run's (Reach), and the records walked over all
// positions are counted against a limit.
//
// Sections: reads; one record; the positions; separate objects; the scan.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>

#include "base/format.h"
#include "decode/tgp2.h"
#include "decode/tgp2_record_bits.h"
#include "rom/images.h"
#include "texture/extraction.h"

namespace TGP2 {
namespace {

using bits::Slot;

// --- Reads ---

// The images are little-endian, as the machines this runs on.
static_assert(std::endian::native == std::endian::little);

uint32_t Load32(const uint8_t* p) {
  uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

// Two words: the first in the low half.
uint64_t Load64(const uint8_t* p) {
  uint64_t words;
  std::memcpy(&words, p, 8);
  return words;
}

uint16_t Load16(const uint8_t* p) {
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

struct Vertex {
  uint32_t bits[3];
  // As the sink compares corners: by value, so that 0 and -0 are one place.
  bool SamePlace(const Vertex& other) const {
    for (int k = 0; k < 3; ++k)
      if (std::bit_cast<float>(bits[k]) != std::bit_cast<float>(other.bits[k])) return false;
    return true;
  }
};

bool ReadVertex(const Words& w, uint64_t index, Vertex& v) {
  for (int k = 0; k < 3; ++k) {
    v.bits[k] = w.Model(index + static_cast<uint64_t>(k));
    if (!PlausibleCoordinate(v.bits[k])) return false;
  }
  return true;
}

// What a find is reported with; only filled for a record that is kept.
struct Stats {
  ScanFind& find;
  std::set<int32_t> textures;
  bool any = false;
  void Corner(const Vertex& v) {
    for (int k = 0; k < 3; ++k) {
      const float c = std::bit_cast<float>(v.bits[k]);
      find.min[k] = any ? std::min(find.min[k], c) : c;
      find.max[k] = any ? std::max(find.max[k], c) : c;
    }
    any = true;
  }
};

// --- One record ---

struct Walk {
  bool object = false;
  bool outOfRecords = false;  // the walk was stopped by its record budget, with no verdict
  int64_t records = 0;        // list records read
  uint64_t listEnd = 0;       // of an object: one past its ending header, a Tgp2Model word
};

// The texture rules of one polygon: its header inside Tgp2Textures, a textured quad's rectangle
// inside its sheet, its UV reads inside Tgp2Textures. Returns false on a fault; `ID` is its
// texture, 0 for none.
bool TextureFits(const Words& w, const SheetSizes& sheets, uint32_t header, uint32_t uv, bool quad,
                 int32_t& ID) {
  if ((header & bits::kIndexFault) || uint64_t{header} + 4 > w.textureWords) return false;
  const uint16_t T0 = w.Texture(header), T2 = w.Texture(uint64_t{header} + 2);
  ID = 0;
  if (bits::Textured(bits::Mode(T0))) {
    const TextureCache::TextureRequest r = bits::RequestFromHeader(T0, T2);
    ID = r.ID;
    if (quad) {
      const TextureCache::SheetSize& sheet = sheets[size_t(TextureCache::SheetIndexFor(r, 0))];
      if (!TextureCache::RectangleFits(r, sheet.width, sheet.height)) return false;
    }
  }
  if (uv & bits::kIndexFault) return false;
  const uint32_t corners = quad ? 4 : 3;
  return ID == 0 || uint64_t{uv} + bits::kUVWordsPerCorner * corners <= w.textureWords;
}

// A list record by its own words, whatever the texture indexes: the end of the list, a polygon
// whose words the walk takes (its new vertices plausible, its texture-header step 0 or 1), or
// one it stops on.
enum class Shape { End, Polygon, Fault };

Shape RecordShape(const Words& w, uint64_t p) {
  if (p >= w.modelWords) return Shape::Fault;
  const uint32_t h = w.Model(p) & bits::kHeaderMask;
  if (bits::EndsList(h)) return Shape::End;
  const bool quad = bits::IsQuad(h);
  if (p + (quad ? 10 : 7) > w.modelWords || bits::TextureStep(h) > 1) return Shape::Fault;
  for (int64_t k = 0; k < (quad ? 6 : 3); ++k)
    if (!PlausibleCoordinate(w.Model(p + bits::kFirstNewWord + uint64_t(k)))) return Shape::Fault;
  return Shape::Polygon;
}

// The walk of DecodeTgp2Object over the record's list, reading at most `budget` records.
Walk WalkRecord(const Words& w, const SheetSizes& sheets, uint32_t w0, uint32_t w1, uint32_t w2,
                ScanFind* find, int64_t budget) {
  Walk walk;
  if (w0 == 0 && w1 == 0 && w2 == 0) return walk;
  // The first polygon reads T0..T3 at w2 and tests bit 23 of w1. Both indexes are taken below
  // 2^23: one above with bit 23 clear is negative, a read before the image.
  if (w1 >= bits::kIndexFault || w2 > bits::kIndexFault - 4) return walk;
  uint64_t p = w0 & bits::kListMask;
  if (p + bits::kStartWords > w.modelWords || w2 + 4 > w.textureWords) return walk;
  std::array<Vertex, 4> slot;  // by bits::Slot
  auto at = [&slot](Slot s) -> Vertex& { return slot[size_t(s)]; };
  if (!ReadVertex(w, p, at(Slot::A)) || !ReadVertex(w, p + 3, at(Slot::B))) return walk;
  p += bits::kStartWords;
  uint32_t uv = w1, header = w2;
  int32_t visible = 0;
  std::optional<Stats> stats;
  if (find) stats.emplace(Stats{*find, {}, false});
  for (int64_t n = 0; n <= kListLimit; ++n, p += bits::kRecordWords) {
    if (++walk.records > budget) {
      walk.outOfRecords = true;
      return walk;
    }
    const Shape shape = RecordShape(w, p);
    if (shape == Shape::Fault) return walk;
    if (shape == Shape::End) {
      if (find) find->textures = static_cast<int32_t>(stats->textures.size());
      walk.object = visible > 0;
      walk.listEnd = p + 1;
      return walk;
    }
    const uint32_t h = w.Model(p) & bits::kHeaderMask;
    const bool quad = bits::IsQuad(h);
    int32_t ID = 0;
    if (!TextureFits(w, sheets, header, uv, quad, ID)) return walk;
    uv += bits::kUVWordsPerCorner * (quad ? 4 : 3);
    header += bits::kTextureHeaderWords * bits::TextureStep(h);
    const uint32_t R = bits::ReuseSelector(h);
    Vertex& first = at(Slot::FirstNew);
    Vertex& second = at(Slot::SecondNew);
    if (find) {  // the vertices are plausible (their shape says so): only a find reads them
      ReadVertex(w, p + bits::kFirstNewWord, first);
      if (quad)
        ReadVertex(w, p + bits::kSecondNewWord, second);
      else
        second = first;
    }
    if (R != 0) {
      ++visible;
      if (find) {
        // Vertices 1..4 are slot B, slot A, first new, second new, as the decoder emits them.
        const bool triangle = !quad || first.SamePlace(second);
        ++(triangle ? find->triangles : find->quads);
        for (const Slot s : {Slot::B, Slot::A, Slot::FirstNew}) stats->Corner(at(s));
        if (!triangle) stats->Corner(second);
        if (ID != 0) stats->textures.insert(ID);
      }
    }
    if (find) bits::ReuseVertices(R, [&](Slot from, Slot to) { at(to) = at(from); });
  }
  return walk;  // no ending header within the limit
}

// --- The positions ---

// Where each long list stops, by the shapes of its records alone: lists that begin one record
// into another (a crafted image may give every position a list of its own inside one endless
// run of polygons) stop where it stops, and a list that stops past the walker's limit or on a
// fault is no object, whatever its texture indexes. Filled for every record a long list passes,
// so that over the scan each record's shape is read at most once.
class Reach {
 public:
  explicit Reach(const Words& w) : w_(w) {}

  // Whether the list from `first` lies in the run last measured and is no object by it. Crafted
  // lists one record into another are passed in order: this holds them without a read of the
  // table.
  bool RefusedByLastRun(uint64_t first) const {
    return first >= lastFirst_ && first <= lastRefused_ &&
           (first - lastFirst_) % bits::kRecordWords == 0;
  }

  // Whether every one of `count` words from `data`, read as a list address, names a list the
  // last run refuses: the positions that take them as their first word are no objects.
  bool LastRunRefusesAll(const uint8_t* data, size_t count) const {
    if (lastRefused_ < lastFirst_) return false;  // no run refuses a list
    bool all = true;
    for (size_t k = 0; k < count; ++k) {
      const uint32_t first = (Load32(data + 4 * k) & bits::kListMask) + bits::kStartWords;
      const uint32_t into = first - static_cast<uint32_t>(lastFirst_);
      all &= (first >= lastFirst_) & (first <= lastRefused_) &
             (into % static_cast<uint32_t>(bits::kRecordWords) == 0);
    }
    return all;
  }

  // The stop of the list whose first record is `first`, when known.
  std::optional<uint64_t> Known(uint64_t first) const {
    if (!stops_ || first >= w_.modelWords || stops_[first] == 0) return std::nullopt;
    return stops_[first] - 1;
  }

  // The first record from `first` that is no polygon (or the first word past Tgp2Model); `read`
  // counts the records whose shapes are read to find it.
  uint64_t Stop(uint64_t first, int64_t& read) {
    if (!stops_) {
      // Zeroed by the system page by page as they are touched: only the stretches that long
      // lists pass cost memory.
      stops_.reset(static_cast<uint32_t*>(std::calloc(w_.modelWords, sizeof(uint32_t))));
      if (!stops_) throw std::bad_alloc();
    }
    uint64_t p = first;
    for (; p < w_.modelWords && stops_[p] == 0; p += bits::kRecordWords)
      if (++read, RecordShape(w_, p) != Shape::Polygon) break;
    const uint64_t stop =
        std::min(p < w_.modelWords && stops_[p] != 0 ? stops_[p] - 1 : p, w_.modelWords);
    for (uint64_t q = first; q <= p && q < w_.modelWords; q += bits::kRecordWords)
      stops_[q] = static_cast<uint32_t>(stop + 1);
    // The lists of the run that are no object: all when it does not end, else those that
    // begin more than the limit's records before its end.
    constexpr uint64_t kLongest = bits::kRecordWords * uint64_t{kListLimit};
    lastFirst_ = first;
    lastRefused_ = RecordShape(w_, stop) != Shape::End ? stop
                   : stop > first + kLongest           ? stop - kLongest - 1
                                                       : 0;
    return stop;
  }

  // Whether a list from `first` that stops at `stop` can be an object: it ends there, within
  // the walker's limit.
  bool MayEnd(uint64_t first, uint64_t stop) const {
    return (stop - first) / bits::kRecordWords <= uint64_t{kListLimit} &&
           RecordShape(w_, stop) == Shape::End;
  }

 private:
  struct Free {
    void operator()(uint32_t* p) const { std::free(p); }
  };
  const Words& w_;
  std::unique_ptr<uint32_t[], Free> stops_;  // by Tgp2Model word: the stop + 1; 0 not known
  // The run last measured: its first record and the last first record of a list it refuses.
  uint64_t lastFirst_ = 1, lastRefused_ = 0;  // none yet
};

// A record's words as the walk reads them: the same key, the same verdict.
struct Key {
  uint32_t list = 0, uv = 0, header = 0;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  size_t operator()(const Key& k) const {
    uint64_t h = (uint64_t{k.list} << 32 | k.uv) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.header * 0xBF58476D1CE4E5B9ull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
};

// A record that passed, before the overlap rules.
struct Candidate {
  ScanFind find;
  uint64_t listStart = 0, listEnd = 0;  // Tgp2Model words
};

// A later record with the words of a candidate: the same object, listed at its first address,
// but a record all the same, which the records beside it must not overlap.
struct Repeat {
  int32_t address;
  uint32_t candidate;
};

// The scan over the positions of Tgp2Data, in address order.
class Positions {
 public:
  Positions(const TGP2_ROM::Images& images, const SheetSizes& sheets, const ScanLimits& limits,
            std::ostream* log)
      : w_(images),
        sheets_(sheets),
        limits_(limits),
        log_(log),
        budget_(limits.records),
        reach_(w_) {}

  bool stopped = false;
  std::vector<Candidate> candidates;
  std::vector<Repeat> repeats;  // in address order

  // Whether the record last tested is no object (or was not judged, the scan being stopped).
  bool LastRefused() const { return haveLast_ && lastFound_ == kNone; }

  // Whether the 16 positions from `data` are all refused by the list run measured last.
  bool SixteenRefused(const uint8_t* data) const { return reach_.LastRunRefusesAll(data, 16); }

  [[gnu::always_inline]] void Test(uint32_t w0, uint32_t w1, uint32_t w2, uint64_t word) {
    const Key key{w0 & bits::kListMask, w1, w2};
    // Tables repeat their records, and a crafted image one record everywhere: a record judged
    // before is not walked again. An object's repeat is the same object: listed once, at its
    // first address.
    if (!haveLast_ || key != last_) {
      last_ = key;
      haveLast_ = true;
      const auto found = found_.empty() ? found_.end() : found_.find(key);
      lastFound_ = found == found_.end() ? kNone : found->second;
      if (lastFound_ == kNone && !reach_.RefusedByLastRun(uint64_t{key.list} + bits::kStartWords))
        return Judge(key, w0, w1, w2, word);
    }
    if (lastFound_ != kNone)
      repeats.push_back({kScanAddressBase + static_cast<int32_t>(4 * word), lastFound_});
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr int64_t kLongList = 64;  // records walked

  [[gnu::noinline]] void Judge(const Key& key, uint32_t w0, uint32_t w1, uint32_t w2,
                               uint64_t word) {
    const uint64_t first = uint64_t{key.list} + bits::kStartWords;
    const std::optional<uint64_t> known = reach_.Known(first);
    if (known && !reach_.MayEnd(first, *known)) return;
    Refused& refused = refused_[KeyHash{}(key) & (kRefusedSlots - 1)];
    if (refused.valid && refused.key == key) return;
    const Walk walk = WalkRecord(w_, sheets_, w0, w1, w2, nullptr, budget_);
    budget_ -= walk.records;
    if (walk.outOfRecords)
      return Stop(word, "it has walked its limit of " + std::to_string(limits_.records) +
                            " polygon records");
    if (!walk.object) {
      refused = {key, true};
      // A long list refused: its run is measured, so that the lists that begin inside it are
      // judged without a walk. Its records count against the limit like the walk's.
      if (walk.records > kLongList && !known) {
        int64_t read = 0;
        reach_.Stop(first, read);
        budget_ -= read;
      }
      return;
    }
    if (candidates.size() >= limits_.objects)
      return Stop(word,
                  "it has found its limit of " + std::to_string(limits_.objects) + " objects");
    // The walk again, for the counts and the box (on few records: only finds take it).
    Candidate c;
    WalkRecord(w_, sheets_, w0, w1, w2, &c.find, kListLimit + 1);
    budget_ -= walk.records;
    c.find.address = kScanAddressBase + static_cast<int32_t>(4 * word);
    c.listStart = key.list;
    c.listEnd = walk.listEnd;
    lastFound_ = static_cast<uint32_t>(candidates.size());
    found_.emplace(key, lastFound_);
    candidates.push_back(c);
  }

  void Stop(uint64_t word, const std::string& why) {
    stopped = true;
    if (!log_) return;
    *log_ << "warning: the object scan stops at "
          << facetry::Hex(static_cast<uint32_t>(kScanAddressBase + 4 * word)) << ": " << why
          << "; the records from there on are not tested\n";
  }

  struct Refused {
    Key key;
    bool valid = false;
  };
  const Words w_;
  const SheetSizes& sheets_;
  const ScanLimits limits_;
  std::ostream* log_;
  int64_t budget_;
  Reach reach_;
  Key last_;
  bool haveLast_ = false;
  uint32_t lastFound_ = kNone;                        // the candidate of the last key, if it is one
  std::unordered_map<Key, uint32_t, KeyHash> found_;  // candidate by key
  // The verdicts of recent refused records, one a slot: a record pushed out is walked again,
  // within the budget.
  static constexpr size_t kRefusedSlots = size_t{1} << 16;
  std::vector<Refused> refused_ = std::vector<Refused>(kRefusedSlots);
};

// --- Separate objects ---

// A record found inside another find's list, or over another find's three words, is a piece of
// that object read from the wrong place, not an object of its own:
// - a list that begins inside another find's list (after its start, before its end) is left out;
//   lists that begin at the same word are one list shared by objects of their own indexes;
// - of records whose three words overlap, the first in address order is kept.
std::vector<ScanFind> Separate(const std::vector<Candidate>& candidates,
                               const std::vector<Repeat>& repeats) {
  std::vector<size_t> order(candidates.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return candidates[a].listStart < candidates[b].listStart;
  });
  std::vector<bool> inside(candidates.size(), false);
  uint64_t reach = 0;  // the furthest end of the lists that begin before the current one
  for (size_t g = 0; g < order.size();) {
    const uint64_t start = candidates[order[g]].listStart;
    size_t h = g;
    for (; h < order.size() && candidates[order[h]].listStart == start; ++h)
      inside[order[h]] = start < reach;
    for (; g < h; ++g) reach = std::max(reach, candidates[order[g]].listEnd);
  }
  // The records of kept finds and their repeats in address order; each one that overlaps the
  // record before it is left out.
  std::vector<ScanFind> finds;
  int64_t reached = INT64_MIN;  // one past the last record kept, a byte address
  size_t r = 0;
  for (size_t k = 0; k <= candidates.size(); ++k) {
    const int64_t next = k < candidates.size() ? candidates[k].find.address : INT64_MAX;
    for (; r < repeats.size() && repeats[r].address < next; ++r)
      if (!inside[repeats[r].candidate] && repeats[r].address >= reached)
        reached = int64_t{repeats[r].address} + 12;
    if (k == candidates.size() || inside[k] || next < reached) continue;
    reached = next + 12;
    finds.push_back(candidates[k].find);
  }
  return finds;
}

}  // namespace

bool PlausibleCoordinate(uint32_t bits) {
  if ((bits & 0x7FFFFFFF) == 0) return true;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
  return exponent >= kMinExponent && exponent < kMaxExponent;
}

bool TestTgp2Record(const TGP2_ROM::Images& images, const SheetSizes& sheets, uint32_t w0,
                    uint32_t w1, uint32_t w2, ScanFind* find) {
  return WalkRecord(Words(images), sheets, w0, w1, w2, find, kListLimit + 1).object;
}

// --- The scan ---

std::vector<ScanFind> ScanTgp2Objects(const TGP2_ROM::Images& images, const SheetSizes& sheets,
                                      std::ostream* log, const ScanLimits& limits) {
  Positions positions(images, sheets, limits, log);
  const uint8_t* data = images.Tgp2Data.bytes.data();
  const uint64_t words = images.Tgp2Data.size() / 4;
  // Both texture indexes of a record lie below 2^23; on words that are not records, rarely so.
  constexpr uint32_t kHigh = 0xFF800000;
  auto test = [&](uint64_t i) {
    const uint32_t w1 = Load32(data + 4 * i + 4), w2 = Load32(data + 4 * i + 8);
    if (((w1 | w2) & kHigh) != 0) return;
    const uint32_t w0 = Load32(data + 4 * i);
    if ((w0 | w1 | w2) != 0) positions.Test(w0, w1, w2, i);
  };
  // Four positions at a time read words i to i + 5. They are all passed over at once when those
  // words are all zero (padding), or when words i + 2 and i + 4 both have high bits: each of
  // the four positions takes one of them as an index.
  auto group = [&](uint64_t i) {
    const uint64_t a = Load64(data + 4 * i), b = Load64(data + 4 * i + 8),
                   c = Load64(data + 4 * i + 16);
    if ((a | b | c) == 0) return;
    if ((static_cast<uint32_t>(b) & kHigh) != 0 && (static_cast<uint32_t>(c) & kHigh) != 0) return;
    for (uint64_t k = i; k < i + 4 && !positions.stopped; ++k) test(k);
  };
  // Sixteen positions (words i to i + 17) of padding are passed over in one test; sixteen of
  // one word repeated are one record sixteen times, passed over once it is judged no object.
  uint64_t i = 0;
  for (; i + 18 <= words && !positions.stopped; i += 16) {
    const uint64_t first = Load64(data + 4 * i);
    uint64_t any = 0, differ = 0;
    for (uint64_t k = 0; k < 9; ++k) {
      const uint64_t two = Load64(data + 4 * i + 8 * k);
      any |= two;
      differ |= two ^ first;
    }
    if (any == 0) continue;
    if (differ == 0 && static_cast<uint32_t>(first) == static_cast<uint32_t>(first >> 32)) {
      if ((first & kHigh) != 0) continue;
      test(i);
      if (positions.LastRefused()) continue;
      for (uint64_t k = i + 1; k < i + 16 && !positions.stopped; ++k) test(k);
      continue;
    }
    if (positions.SixteenRefused(data + 4 * i)) continue;
    for (uint64_t k = i; k < i + 16 && !positions.stopped; k += 4) group(k);
  }
  for (; i + 6 <= words && !positions.stopped; i += 4) group(i);
  for (; i + 3 <= words && !positions.stopped; ++i) test(i);
  return Separate(positions.candidates, positions.repeats);
}

}  // namespace TGP2
