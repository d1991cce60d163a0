// The object scan. Speed comes from the order of the tests: the record's own words (read in
// sequence) rule out almost every position before the polygon list in Tgp2Model is touched, and
// nothing is allocated per position. Bounded work comes from judging each record once: a record
// with the words of one judged before takes its verdict, a list that begins inside a long run
// of polygons measured before takes the run's (Reach, or the known run of tgp2_list_walk.h for
// a run that ends), and the records a walk of each list would read are counted against a limit
// over all positions. A find's counts and box are taken only for the finds kept.
//
// Sections: the positions; separate objects; the scan.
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
#include "decode/tgp2_list_walk.h"
#include "decode/tgp2_record_bits.h"
#include "rom/images.h"
#include "texture/extraction.h"

namespace TGP2 {
namespace {

using scan::Load32;
using scan::Load64;
using scan::RecordShape;
using scan::Shape;
using scan::Walk;
using scan::WalkRecord;
using scan::Words;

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

// A record that passed, before the overlap rules: its words and its list.
struct Candidate {
  int32_t address = 0;
  uint32_t w0 = 0, w1 = 0, w2 = 0;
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
        reach_(w_),
        run_(w_, sheets_) {}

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
    const Walk walk = run_.Judge(w0, w1, w2, budget_);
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
    // A find kept is walked again for its counts and box: counted here, made at the end, when
    // the finds inside others are left out.
    budget_ -= walk.records;
    Candidate c{
        kScanAddressBase + static_cast<int32_t>(4 * word), w0, w1, w2, key.list, walk.listEnd};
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
  scan::KnownRun run_;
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
// Returns the candidates kept, in address order.
std::vector<size_t> Separate(const std::vector<Candidate>& candidates,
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
  std::vector<size_t> kept;
  int64_t reached = INT64_MIN;  // one past the last record kept, a byte address
  size_t r = 0;
  for (size_t k = 0; k <= candidates.size(); ++k) {
    const int64_t next = k < candidates.size() ? candidates[k].address : INT64_MAX;
    for (; r < repeats.size() && repeats[r].address < next; ++r)
      if (!inside[repeats[r].candidate] && repeats[r].address >= reached)
        reached = int64_t{repeats[r].address} + 12;
    if (k == candidates.size() || inside[k] || next < reached) continue;
    reached = next + 12;
    kept.push_back(k);
  }
  return kept;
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
  const Words w(images);
  std::vector<ScanFind> finds;
  for (const size_t k : Separate(positions.candidates, positions.repeats)) {
    const Candidate& c = positions.candidates[k];
    ScanFind& find = finds.emplace_back();
    WalkRecord(w, sheets, c.w0, c.w1, c.w2, &find, kListLimit + 1);
    find.address = c.address;
  }
  return finds;
}

}  // namespace TGP2
