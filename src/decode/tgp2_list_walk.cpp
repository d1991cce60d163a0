// The scan's walk of one list, and the run it learns.
//
// Sections: vertices and counts; one polygon's texture; the walk; the known run.
#include "decode/tgp2_list_walk.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "texture/extraction.h"

namespace TGP2::scan {
namespace {

using bits::Slot;

// --- Vertices and counts ---

struct Vertex {
  uint32_t bits[3];
  // As the sink compares corners: by value, so that 0 and -0 are one place.
  bool SamePlace(const Vertex& other) const {
    for (int k = 0; k < 3; ++k)
      if (std::bit_cast<float>(bits[k]) != std::bit_cast<float>(other.bits[k])) return false;
    return true;
  }
};
using Slots = std::array<Vertex, 4>;  // by bits::Slot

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

// --- One polygon's texture ---

// Whether a textured quad's rectangle lies inside its sheet.
bool QuadFits(const SheetSizes& sheets, const TextureCache::TextureRequest& r) {
  const TextureCache::SheetSize& sheet = sheets[size_t(TextureCache::SheetIndexFor(r, 0))];
  return TextureCache::RectangleFits(r, sheet.width, sheet.height);
}

// The texture rules of one polygon: its header inside Tgp2Textures, a textured quad's rectangle
// inside its sheet, its UV reads inside Tgp2Textures. Returns false on a fault; `ID` is its
// texture, 0 for none (every textured header names one: its mode bits are in the ID's low half).
bool TextureFits(const Words& w, const SheetSizes& sheets, uint32_t header, uint32_t uv, bool quad,
                 int32_t& ID) {
  if ((header & bits::kIndexFault) || uint64_t{header} + 4 > w.textureWords) return false;
  const uint16_t T0 = w.Texture(header), T2 = w.Texture(uint64_t{header} + 2);
  ID = 0;
  if (bits::Textured(bits::Mode(T0))) {
    const TextureCache::TextureRequest r = bits::RequestFromHeader(T0, T2);
    ID = r.ID;
    if (quad && !QuadFits(sheets, r)) return false;
  }
  if (uv & bits::kIndexFault) return false;
  const uint32_t corners = quad ? 4 : 3;
  return ID == 0 || uint64_t{uv} + bits::kUVWordsPerCorner * corners <= w.textureWords;
}

// --- The walk ---

// Where a walk stands: the record it reads next, the indexes that record takes, and the
// polygons before it that reach the sink.
struct Cursor {
  uint64_t p = 0;
  uint32_t uv = 0, header = 0;
  int32_t visible = 0;
};

// The record's own tests, before any list record is read: false when it is no object.
bool Open(const Words& w, uint32_t w0, uint32_t w1, uint32_t w2, Cursor& c, Slots& slot) {
  if (w0 == 0 && w1 == 0 && w2 == 0) return false;
  // The first polygon reads T0..T3 at w2 and tests bit 23 of w1. Both indexes are taken below
  // 2^23: one above with bit 23 clear is negative, a read before the image.
  if (w1 >= bits::kIndexFault || w2 > bits::kIndexFault - 4) return false;
  c.p = w0 & bits::kListMask;
  if (c.p + bits::kStartWords > w.modelWords || w2 + 4 > w.textureWords) return false;
  if (!ReadVertex(w, c.p, slot[size_t(Slot::A)]) || !ReadVertex(w, c.p + 3, slot[size_t(Slot::B)]))
    return false;
  c.p += bits::kStartWords;
  c.uv = w1;
  c.header = w2;
  return true;
}

// Walks on from `c` to a verdict in `walk`, or to the record `until` (not read; true then),
// reading at most `budget` records in all.
bool Follow(const Words& w, const SheetSizes& sheets, Cursor& c, Slots& slot, Walk& walk,
            int64_t budget, uint64_t until, Stats* stats) {
  auto at = [&slot](Slot s) -> Vertex& { return slot[size_t(s)]; };
  ScanFind* find = stats ? &stats->find : nullptr;
  bool entered = false;
  // A record's shape is judged before its header is taken: a fault stops the walk.
  const auto header = [&](int64_t record, uint64_t p) -> std::optional<uint32_t> {
    if (p == until) {
      entered = true;
      return std::nullopt;
    }
    walk.records = record + 1;
    if (walk.records > budget) {
      walk.outOfRecords = true;
      return std::nullopt;
    }
    if (p >= w.modelWords) return std::nullopt;
    const uint32_t h = w.Model(p) & bits::kHeaderMask;
    if (!bits::EndsList(h) && !PolygonTaken(w, p, h)) return std::nullopt;
    return h;
  };
  const auto polygon = [&](int64_t, uint64_t p, uint32_t h) {
    const bool quad = bits::IsQuad(h);
    int32_t ID = 0;
    if (!TextureFits(w, sheets, c.header, c.uv, quad, ID)) return false;
    c.uv += bits::kUVWordsPerCorner * (quad ? 4 : 3);
    c.header += bits::kTextureHeaderWords * bits::TextureStep(h);
    const uint32_t R = bits::ReuseSelector(h);
    if (R != 0) ++c.visible;
    if (!find) return true;
    // The vertices are plausible (their shape says so): only a find reads them.
    Vertex& first = at(Slot::FirstNew);
    Vertex& second = at(Slot::SecondNew);
    ReadVertex(w, p + bits::kFirstNewWord, first);
    if (quad)
      ReadVertex(w, p + bits::kSecondNewWord, second);
    else
      second = first;
    if (R != 0) {
      // Vertices 1..4 are slot B, slot A, first new, second new, as the decoder emits them.
      const bool triangle = !quad || first.SamePlace(second);
      ++(triangle ? find->triangles : find->quads);
      for (const Slot s : {Slot::B, Slot::A, Slot::FirstNew}) stats->Corner(at(s));
      if (!triangle) stats->Corner(second);
      if (ID != 0) stats->textures.insert(ID);
    }
    bits::ReuseVertices(R, [&](Slot from, Slot to) { at(to) = at(from); });
    return true;
  };
  int64_t n = walk.records;
  if (bits::WalkRecords(c.p, n, kListLimit, header, polygon) == bits::ListEnd::Ended) {
    if (find) find->textures = static_cast<int32_t>(stats->textures.size());
    walk.object = c.visible > 0;
    walk.listEnd = c.p + 1;
  }
  return entered;
}

// The largest d in [0, last] with sums[d] < x, -1 for none; `sums` does not fall with d.
int64_t LastBelow(const std::vector<int32_t>& sums, int64_t last, int64_t x) {
  const auto end = sums.begin() + last + 1;
  return std::lower_bound(sums.begin(), end, x, [](int32_t s, int64_t v) { return s < v; }) -
         sums.begin() - 1;
}

}  // namespace

Walk WalkRecord(const Words& w, const SheetSizes& sheets, uint32_t w0, uint32_t w1, uint32_t w2,
                ScanFind* find, int64_t budget) {
  Walk walk;
  Cursor c;
  Slots slot;
  if (!Open(w, w0, w1, w2, c, slot)) return walk;
  std::optional<Stats> stats;
  if (find) stats.emplace(Stats{*find, {}, false});
  Follow(w, sheets, c, slot, walk, budget, UINT64_MAX, stats ? &*stats : nullptr);
  return walk;
}

// --- The known run ---

Walk KnownRun::Judge(uint32_t w0, uint32_t w1, uint32_t w2, int64_t budget) {
  Walk walk;
  Cursor c;
  Slots slot;
  if (!Open(w_, w0, w1, w2, c, slot)) return walk;
  const uint64_t first = c.p;
  // A list of the run is walked up to the run's first record known, then judged by its sums.
  // The sums of the run last walked are made when a second list is found in it: most runs
  // hold one list.
  if (!Holds(first) && walkedStop_ != 0 && EndsWithin(first, walkedStop_)) {
    Learn(walkedFirst_, walkedStop_);
    walkedStop_ = 0;
  }
  const bool inRun = Holds(first);
  const uint64_t until = inRun ? std::max(first, first_) : UINT64_MAX;
  if (!Follow(w_, sheets_, c, slot, walk, budget, until, nullptr)) {
    // A list walked to its end may share its run with others, unless it is short: a walk
    // that cheap is no work to save.
    constexpr int64_t kLongList = 64;
    if (walk.listEnd != 0 && walk.records > kLongList) {
      walkedFirst_ = first;
      walkedStop_ = walk.listEnd - 1;
    }
    return walk;
  }
  if (c.p > first) Extend(first);
  const Rest rest =
      JudgeFrom(static_cast<int64_t>((stop_ - c.p) / bits::kRecordWords), c.uv, c.header);
  if (walk.records + rest.records > budget) {
    walk.outOfRecords = true;
    walk.records = budget + 1;
    return walk;
  }
  walk.records += rest.records;
  if (!rest.ended) return walk;
  walk.object = c.visible + visible_[size_t((stop_ - c.p) / bits::kRecordWords)] > 0;
  walk.listEnd = stop_ + 1;
  return walk;
}

// Whether the list whose first record is `first` runs into the known run and ends there within
// the walker's limit.
bool KnownRun::Holds(uint64_t first) const {
  return !steps_.empty() && EndsWithin(first, stop_);
}

// Whether a list from `first` would reach the ending header at `stop` within the walker's limit,
// were the records between polygons.
bool KnownRun::EndsWithin(uint64_t first, uint64_t stop) {
  if (first >= stop || (stop - first) % bits::kRecordWords != 0) return false;
  return (stop - first) / bits::kRecordWords <= uint64_t{kListLimit};
}

// The polygons from record d on (d - j for the j-th), the first of them reading `uv` and
// `header`: the first fault among them, or their end. The indexes only grow (by at most 8 a
// polygon, from below 2^23), so the bounds of each are passed at one polygon, found by a
// binary search; the headers are read once for each polygon that steps on to the next.
KnownRun::Rest KnownRun::JudgeFrom(int64_t d, uint32_t uv, uint32_t header) const {
  int64_t fault = d;  // the first polygon that faults, counted from d; d for none
  // The header inside Tgp2Textures, with bit 23 clear: the header of polygon d' is `header`
  // plus 4 (steps_[d] - steps_[d']).
  const int64_t lastHeader =
      std::min<int64_t>(bits::kIndexFault - 1, static_cast<int64_t>(w_.textureWords) - 4);
  if (header > lastHeader) return {false, 1};
  const int64_t passed =
      LastBelow(steps_, d, steps_[size_t(d)] - (lastHeader - header) / bits::kTextureHeaderWords);
  if (passed >= 1) fault = std::min(fault, d - passed);
  // The UV index with bit 23 clear: that of polygon d' is `uv` plus uvWords_[d] - uvWords_[d'].
  const int64_t lastUV = bits::kIndexFault - 1;
  if (uv > lastUV) return {false, 1};
  const int64_t over = LastBelow(uvWords_, d, uvWords_[size_t(d)] - (lastUV - uv));
  if (over >= 1) fault = std::min(fault, d - over);
  // A textured polygon's UV reads inside Tgp2Textures: polygon d' reads up to `uv` plus
  // uvWords_[d] - uvWords_[d' - 1], past the end for d' <= beyond.
  const int64_t beyond = std::min<int64_t>(
      d, LastBelow(uvWords_, d,
                   uvWords_[size_t(d)] + int64_t{uv} - static_cast<int64_t>(w_.textureWords)) +
             1);
  // The headers, one for each run of polygons from one that follows a step (or the first) to
  // the next that steps (or the last).
  for (int64_t from = d; from >= 1 && d - from < fault;) {
    const int64_t to = std::max<int64_t>(nextStep_[size_t(from)], 1);
    const uint64_t at =
        header + bits::kTextureHeaderWords * uint64_t(steps_[size_t(d)] - steps_[size_t(from)]);
    const uint16_t T0 = w_.Texture(at);
    if (bits::Textured(bits::Mode(T0))) {
      const int64_t quad = nextQuad_[size_t(from)];
      if (quad >= to && !QuadFits(sheets_, bits::RequestFromHeader(T0, w_.Texture(at + 2))))
        fault = std::min(fault, d - quad);
      if (beyond >= to) fault = std::min(fault, d - std::min(from, beyond));
    }
    from = to - 1;
  }
  return fault < d ? Rest{false, fault + 1} : Rest{true, d + 1};
}

// The run of the list from `first`, walked to its ending header at `stop`.
void KnownRun::Learn(uint64_t first, uint64_t stop) {
  for (auto* v : {&steps_, &uvWords_, &visible_, &nextStep_, &nextQuad_}) v->assign(1, 0);
  stop_ = stop;
  first_ = stop;
  Extend(first);
}

// The records from `first` up to the known run's first, polygons a walk has taken, put before
// it: their header bits are all the sums need.
void KnownRun::Extend(uint64_t first) {
  for (uint64_t p = first_; p > first;) {
    p -= bits::kRecordWords;
    const uint32_t h = w_.Model(p) & bits::kHeaderMask;
    const bool step = bits::TextureStep(h) != 0, quad = bits::IsQuad(h);
    const int32_t d = static_cast<int32_t>(steps_.size());
    steps_.push_back(steps_.back() + (step ? 1 : 0));
    uvWords_.push_back(uvWords_.back() +
                       static_cast<int32_t>(bits::kUVWordsPerCorner) * (quad ? 4 : 3));
    visible_.push_back(visible_.back() + (bits::ReuseSelector(h) != 0 ? 1 : 0));
    nextStep_.push_back(step ? d : nextStep_.back());
    nextQuad_.push_back(quad ? d : nextQuad_.back());
  }
  first_ = first;
}

}  // namespace TGP2::scan
