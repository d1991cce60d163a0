// Chip files interleaved into memory images.
//
// Sections:
//   1. Interleaves   the three rules byte by byte, and a 16-byte vector path for long rows
//   2. Rows          chips read piece by piece, each piece interleaved into its share; an
//                    archive read in one pass and interleaved from memory
//   3. Operations    InterleaveRows, InterleaveRowsToFile, one-row reads
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

#include "rom/sets.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/data_error.h"
#include "base/format.h"

namespace facetry {

namespace fs = std::filesystem;

namespace {

// --- 1. Interleaves ---

// How interleaved bytes are stored: streaming stores bypass the processor's cache.
enum class Stores { Streaming, Plain };

// The three rules byte by byte, for any alignment and count. X[i] is byte i of chip X's piece.
void InterleavePairBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = a[i];
    out[2 * i + 1] = b[i];
  }
}

// n is even: two bytes of A, then two bytes of B, each pair in file order.
void InterleavePairWords(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n / 2; ++i) {
    out[4 * i] = a[2 * i];
    out[4 * i + 1] = a[2 * i + 1];
    out[4 * i + 2] = b[2 * i];
    out[4 * i + 3] = b[2 * i + 1];
  }
}

void InterleaveQuadBytes(uint8_t* out, const uint8_t* a, const uint8_t* b, const uint8_t* c,
                         const uint8_t* d, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[4 * i] = a[i];
    out[4 * i + 1] = b[i];
    out[4 * i + 2] = c[i];
    out[4 * i + 3] = d[i];
  }
}

#if defined(__SSE2__)
// The same three rules, 16 bytes of each chip at a time, with SSE2 unpacks and streaming
// stores: the image is written once and not read while it is assembled, so its cache lines need
// not be fetched before they are overwritten (this keeps assembly close to the cost of reading
// the chips). Takes a 16-byte aligned `out` and n a multiple of 16; returns false otherwise.
// Stores::Plain: plain stores, for a small buffer that is read again at once.
bool InterleaveStreaming(Interleave rule, uint8_t* out, const uint8_t* const chips[4], size_t n,
                         Stores stores = Stores::Streaming) {
  if (reinterpret_cast<uintptr_t>(out) % 16 != 0 || n % 16 != 0) return false;
  auto* dst = reinterpret_cast<__m128i*>(out);
  const auto store = [stores](__m128i* to, __m128i value) {
    if (stores == Stores::Streaming)
      _mm_stream_si128(to, value);
    else
      _mm_store_si128(to, value);
  };
  const auto load = [&](int k, size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(chips[k] + i));
  };
  switch (rule) {
    case Interleave::PairBytes:
      for (size_t i = 0; i < n; i += 16, dst += 2) {
        const __m128i a = load(0, i), b = load(1, i);
        store(dst, _mm_unpacklo_epi8(a, b));
        store(dst + 1, _mm_unpackhi_epi8(a, b));
      }
      break;
    case Interleave::PairWords:
      for (size_t i = 0; i < n; i += 16, dst += 2) {
        const __m128i a = load(0, i), b = load(1, i);
        store(dst, _mm_unpacklo_epi16(a, b));
        store(dst + 1, _mm_unpackhi_epi16(a, b));
      }
      break;
    case Interleave::QuadBytes:
      for (size_t i = 0; i < n; i += 16, dst += 4) {
        const __m128i a = load(0, i), b = load(1, i), c = load(2, i), d = load(3, i);
        const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cdLow = _mm_unpacklo_epi8(c, d), cdHigh = _mm_unpackhi_epi8(c, d);
        store(dst, _mm_unpacklo_epi16(abLow, cdLow));
        store(dst + 1, _mm_unpackhi_epi16(abLow, cdLow));
        store(dst + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
        store(dst + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
      }
      break;
  }
  _mm_sfence();
  return true;
}
#else
bool InterleaveStreaming(Interleave, uint8_t*, const uint8_t* const[4], size_t,
                         Stores = Stores::Streaming) {
  return false;
}
#endif

// --- 2. Rows ---

// A chip read from offset 0 in pieces; an absent chip, and whatever lies past a short chip's
// end or past `length` bytes, reads as zeros.
class ChipReader {
 public:
  ChipReader(fs::path path, size_t length) : path_(std::move(path)), left_(length) {
    if (path_.empty()) return;
    file_.reset(std::fopen(path_.c_str(), "rb"));
    if (!file_)
      throw DataError(Fault::MissingInput,
                      "cannot open " + path_.string() + ": " + std::strerror(errno));
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // pieces go straight to the caller's buffer
  }

  void Read(uint8_t* buffer, size_t count) {
    size_t got = 0;
    if (file_) {
      const size_t wanted = std::min(count, left_);
      got = std::fread(buffer, 1, wanted, file_.get());
      if (std::ferror(file_.get()))
        throw DataError(Fault::MissingInput, "cannot read " + path_.string());
      left_ -= got;
      if (got < count) file_.reset();
    }
    std::memset(buffer + got, 0, count - got);
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  fs::path path_;
  size_t left_;
  std::unique_ptr<std::FILE, Closer> file_;
};

// The chips of a row are read and interleaved piece by piece: this many bytes of all its chips
// together, so that a piece is still in the processor's cache when it is interleaved (128 KiB
// measured best; 512 KiB already spills).
constexpr size_t kPieceBytes = 128 * 1024;

size_t Ways(Interleave rule) {
  return rule == Interleave::QuadBytes ? 4 : 2;
}

void CheckRow(const Image& image, const ChipRow& row) {
  const size_t ways = Ways(row.rule);
  if (row.chips.size() != ways)
    throw std::invalid_argument("a chip row of " + image.name + " names " +
                                std::to_string(row.chips.size()) + " chips, not " +
                                std::to_string(ways));
  if (row.rule == Interleave::PairWords && row.n % 2 != 0)
    throw std::invalid_argument("16-bit interleave of an odd byte count into " + image.name);
  const uint64_t end = uint64_t{row.offset} + uint64_t{row.n} * ways;
  if (end > image.size())
    throw std::invalid_argument("chip row at " + Hex(row.offset) + " reaches past the end of " +
                                image.name);
}

// n bytes of each chip of the row, from chips[k].
void InterleaveChips(Interleave rule, uint8_t* out, const uint8_t* const chips[4], size_t n,
                     Stores stores = Stores::Streaming) {
  if (InterleaveStreaming(rule, out, chips, n, stores)) return;
  switch (rule) {
    case Interleave::PairBytes:
      InterleavePairBytes(out, chips[0], chips[1], n);
      break;
    case Interleave::PairWords:
      InterleavePairWords(out, chips[0], chips[1], n);
      break;
    case Interleave::QuadBytes:
      InterleaveQuadBytes(out, chips[0], chips[1], chips[2], chips[3], n);
      break;
  }
}

// `pieces` holds one piece of `piece` bytes per chip of the row, n of them filled.
void InterleavePieces(Interleave rule, uint8_t* out, const uint8_t* pieces, size_t piece, size_t n,
                      Stores stores = Stores::Streaming) {
  const uint8_t* chips[4] = {};
  for (size_t k = 0; k < Ways(rule); ++k) chips[k] = pieces + k * piece;
  InterleaveChips(rule, out, chips, n, stores);
}

// Where a row's interleaved bytes go: the image's memory, or (fd >= 0) a file at the image's
// offsets, written piece by piece from a small buffer with plain writes, which costs the kernel
// far less than filling fresh pages of a mapping of the file.
struct RowTarget {
  uint8_t* memory = nullptr;
  int fd = -1;
  const files::AtomicFile* file = nullptr;
};

void WriteAt(const RowTarget& target, const uint8_t* bytes, size_t count, uint64_t offset) {
  if (const int error = files::WriteAll(target.fd, std::span(bytes, count),
                                        target.file->temporary(), static_cast<int64_t>(offset)))
    throw DataError(Fault::WriteFailed,
                    "cannot write " + target.file->target().string() + ": " + std::strerror(error),
                    {.file = target.file->target().string()});
}

void FillRow(const Image& image, const RomSet& set, const ChipRow& row,
             std::vector<uint8_t>& buffer, const RowTarget& target) {
  CheckRow(image, row);
  const size_t ways = row.chips.size();
  const size_t piece = kPieceBytes / ways;  // even, so 16-bit words never straddle two pieces
  buffer.resize(2 * kPieceBytes);  // the chips' pieces, then (for a file) the interleaved bytes
  std::vector<ChipReader> chips;
  for (const ChipName& chip : row.chips) {
    const uint32_t length = ChipLength(row, chip);
    const ChipPlace& place = set.Locate(chip, length);
    chips.emplace_back(place.found() ? set.Holder(place).path() / place.member : fs::path(),
                       length);
  }
  for (size_t done = 0; done < row.n; done += piece) {
    const size_t n = std::min<size_t>(piece, row.n - done);
    for (size_t k = 0; k < ways; ++k) chips[k].Read(buffer.data() + k * piece, n);
    if (target.fd < 0) {
      InterleavePieces(row.rule, target.memory + row.offset + ways * done, buffer.data(), piece, n);
      continue;
    }
    uint8_t* out = buffer.data() + kPieceBytes;
    InterleavePieces(row.rule, out, buffer.data(), piece, n, Stores::Plain);
    WriteAt(target, out, ways * n, uint64_t{row.offset} + ways * done);
  }
}

// An archive is read in one pass: every member the rows take, whole, then interleaved from
// memory (a solid 7z could not give two members piece by piece without inflating twice). A
// clone's chips may lie in several places (its own archive, its parent's): one pass each.
void FillFromArchive(Image& image, const RomSet& set, const std::vector<ChipRow>& rows) {
  using Key = std::pair<int, std::string>;  // the place's level in the chain, the member
  std::vector<std::map<std::string, size_t>> limits(static_cast<size_t>(set.Levels()));
  for (const ChipRow& row : rows) {
    CheckRow(image, row);
    for (const ChipName& chip : row.chips)
      if (const ChipPlace& place = set.Locate(chip, ChipLength(row, chip)); place.found()) {
        size_t& limit = limits[static_cast<size_t>(place.level)][place.member];
        limit = std::max<size_t>(limit, ChipLength(row, chip));
      }
  }
  std::map<Key, std::vector<uint8_t>> members;
  for (int level = 0; level < set.Levels(); ++level)
    set.Level(level).ReadMembers(limits[static_cast<size_t>(level)],
                                 [&](const std::string& name, std::vector<uint8_t>& bytes) {
                                   members[{level, name}] = std::move(bytes);
                                 });
  const std::vector<uint8_t> none;
  for (const ChipRow& row : rows) {
    std::vector<std::vector<uint8_t>> padded;  // copies of members shorter than the row reads
    const uint8_t* chips[4] = {};
    for (size_t k = 0; k < row.chips.size(); ++k) {
      const uint32_t length = ChipLength(row, row.chips[k]);
      const ChipPlace& place = set.Locate(row.chips[k], length);
      const auto member = members.find({place.level, place.member});
      const std::vector<uint8_t>& bytes = member != members.end() ? member->second : none;
      if (bytes.size() >= row.n && length == row.n) {
        chips[k] = bytes.data();
        continue;
      }
      padded.emplace_back(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), length));
      padded.back().resize(row.n, 0);
      chips[k] = padded.back().data();
    }
    InterleaveChips(row.rule, image.bytes.data() + row.offset, chips, row.n);
  }
}

void FillOneRow(Image& image, const fs::path& folder, ChipRow row) {
  InterleaveRows(image, folder, {row});
}

}  // namespace

// --- 3. Operations ---

uint32_t ChipLength(const ChipRow& row, const ChipName& chip) {
  return chip.size > 0 ? std::min(chip.size, row.n) : row.n;
}

void InterleaveRows(Image& image, const RomSet& set, const std::vector<ChipRow>& rows) {
  if (set.AnyArchive()) return FillFromArchive(image, set, rows);
  std::vector<uint8_t> buffer;  // one piece of each chip of a row, reused from row to row
  for (const ChipRow& row : rows) FillRow(image, set, row, buffer, {image.bytes.data()});
}

void InterleaveRowsToFile(const Image& image, const RomSet& set, const std::vector<ChipRow>& rows,
                          const files::AtomicFile& file, int fd) {
  if (set.AnyArchive())
    throw std::invalid_argument("the rows of " + image.name +
                                " are written to a file from a folder set only");
  std::vector<uint8_t> buffer;
  const RowTarget target{nullptr, fd, &file};
  for (const ChipRow& row : rows) FillRow(image, set, row, buffer, target);
}

void ReadChipPairBytes(Image& image, const fs::path& folder, const ChipName& a, const ChipName& b,
                       uint32_t offset, uint32_t n) {
  FillOneRow(image, folder, {Interleave::PairBytes, {a, b}, offset, n});
}

void ReadChipPairWords(Image& image, const fs::path& folder, const ChipName& a, const ChipName& b,
                       uint32_t offset, uint32_t n) {
  FillOneRow(image, folder, {Interleave::PairWords, {a, b}, offset, n});
}

void ReadChipQuadBytes(Image& image, const fs::path& folder, const ChipName& a, const ChipName& b,
                       const ChipName& c, const ChipName& d, uint32_t offset, uint32_t n) {
  FillOneRow(image, folder, {Interleave::QuadBytes, {a, b, c, d}, offset, n});
}

}  // namespace facetry
