/*
 * Builds memory images by interleaving chip files from a folder, and judges and writes the cache
 * files that can replace that work. Each row is checked against the image and its chips are
 * opened; then equal pieces of all of them are read into one buffer and merged into the image
 * until the row's count is reached. Merging tries streaming stores first and falls back to plain
 * loops. Absent or short chips become zeros, not errors, so a caller that needs a complete set has
 * to ask CheckChips.
 */
#include "rom/chips.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "rom/data_error.h"
#include "rom/files.h"

namespace facetry {

namespace fs = std::filesystem;

namespace {

// Interleaving runs over blocks of a fixed count, with buffers that never overlap (__restrict),
// so that the compiler turns each block into vector shuffles; the tail (never present with the
// board's chip sizes) goes byte by byte.
constexpr size_t kBlock = 64;

// Element k of A, then element k of B, for `count` elements of type T. Elements are copied
// whole through memcpy, so a 16-bit element keeps its two bytes in file order on any host.
template <typename T>
void InterleavePair(uint8_t* __restrict out, const uint8_t* __restrict a,
                    const uint8_t* __restrict b, size_t count) {
  // The count is in elements, not bytes: with a two-byte T and a count of 2, out receives a0 a1 b0
  // b1 a2 a3 b2 b3.
  constexpr size_t s = sizeof(T);
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock)
    for (size_t k = i; k < i + kBlock; ++k) {
      T x, y;
      std::memcpy(&x, a + s * k, s);
      std::memcpy(&y, b + s * k, s);
      std::memcpy(out + 2 * s * k, &x, s);
      std::memcpy(out + 2 * s * k + s, &y, s);
    }
  for (; i < count; ++i) {
    std::memcpy(out + 2 * s * i, a + s * i, s);
    std::memcpy(out + 2 * s * i + s, b + s * i, s);
  }
}

// Here n counts the bytes of one chip, so out takes 4n: byte 5 of the four chips lands at 20 to
// 23.
void InterleaveQuadBytes(uint8_t* __restrict out, const uint8_t* __restrict a,
                         const uint8_t* __restrict b, const uint8_t* __restrict c,
                         const uint8_t* __restrict d, size_t n) {
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock)
    for (size_t k = 0; k < kBlock; ++k) {
      out[4 * (i + k)] = a[i + k];
      out[4 * (i + k) + 1] = b[i + k];
      out[4 * (i + k) + 2] = c[i + k];
      out[4 * (i + k) + 3] = d[i + k];
    }
  for (; i < n; ++i) {
    out[4 * i] = a[i];
    out[4 * i + 1] = b[i];
    out[4 * i + 2] = c[i];
    out[4 * i + 3] = d[i];
  }
}

#if defined(__SSE2__)
// The same three rules with SSE2 unpacks and streaming stores: the image is written once and
// not read again while it is assembled, so its cache lines need not be fetched before they are
// overwritten. Takes a 16-byte aligned `out` and n a multiple of 16; returns false otherwise.
bool InterleaveStreaming(Interleave rule, uint8_t* out, const uint8_t* const chips[4], size_t n) {
  // A streaming store to an unaligned address faults. Nothing has been written at this point, so
  // the caller can run the plain loops over the same piece.
  if (reinterpret_cast<uintptr_t>(out) % 16 != 0 || n % 16 != 0) return false;
  auto* dst = reinterpret_cast<__m128i*>(out);
  const auto load = [&](int k, size_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(chips[k] + i));
  };
  switch (rule) {
    case Interleave::PairBytes:
      for (size_t i = 0; i < n; i += 16, dst += 2) {
        const __m128i a = load(0, i), b = load(1, i);
        // The low unpack yields a0 b0 to a7 b7 and the high one a8 b8 to a15 b15, so 16 bytes of
        // each chip fill two stores.
        _mm_stream_si128(dst, _mm_unpacklo_epi8(a, b));
        _mm_stream_si128(dst + 1, _mm_unpackhi_epi8(a, b));
      }
      break;
    case Interleave::PairWords:
      for (size_t i = 0; i < n; i += 16, dst += 2) {
        const __m128i a = load(0, i), b = load(1, i);
        _mm_stream_si128(dst, _mm_unpacklo_epi16(a, b));
        _mm_stream_si128(dst + 1, _mm_unpackhi_epi16(a, b));
      }
      break;
    case Interleave::QuadBytes:
      for (size_t i = 0; i < n; i += 16, dst += 4) {
        const __m128i a = load(0, i), b = load(1, i), c = load(2, i), d = load(3, i);
        // Two stages: bytes pair up as a0 b0 a1 b1 and c0 d0 c1 d1, then the 16-bit unpacks join
        // them as a0 b0 c0 d0 a1 b1 c1 d1. The low halves hold bytes 0 to 7 of each chip, so both
        // of their results go out ahead of those of the high halves.
        const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
        const __m128i cdLow = _mm_unpacklo_epi8(c, d), cdHigh = _mm_unpackhi_epi8(c, d);
        _mm_stream_si128(dst, _mm_unpacklo_epi16(abLow, cdLow));
        _mm_stream_si128(dst + 1, _mm_unpackhi_epi16(abLow, cdLow));
        _mm_stream_si128(dst + 2, _mm_unpacklo_epi16(abHigh, cdHigh));
        _mm_stream_si128(dst + 3, _mm_unpackhi_epi16(abHigh, cdHigh));
      }
      break;
  }
  // Streaming stores are weakly ordered; the fence puts them ahead of any store that follows,
  // which matters once another thread is told that the image is ready.
  _mm_sfence();
  return true;
}
#else
// Without SSE2 this refusal sends every piece to the plain loops.
bool InterleaveStreaming(Interleave, uint8_t*, const uint8_t* const[4], size_t) {
  return false;
}
#endif

// A chip read from offset 0 in pieces; an absent chip, and whatever lies past a short chip's
// end, reads as zeros.
class ChipReader {
 public:
  ChipReader(const fs::path& folder, const ChipName& chip) : path_(FindChip(folder, chip)) {
    // file_ stays null for an absent chip, which Read takes as a chip of zeros.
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
      got = std::fread(buffer, 1, count, file_.get());
      // A short count may just be the end of the file; the error flag tells a failed read apart,
      // which must not pass as zeros.
      if (std::ferror(file_.get()))
        throw DataError(Fault::MissingInput, "cannot read " + path_.string());
      // Closing here makes every later piece zeros without another read. A chip of 100 bytes asked
      // twice for 64 gives 64, then 36 followed by 28 zeros.
      if (got < count) file_.reset();
    }
    std::memset(buffer + got, 0, count - got);
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  fs::path path_;
  std::unique_ptr<std::FILE, Closer> file_;
};

// The chips of a row are read and interleaved piece by piece: this many bytes of all its chips
// together, so that a piece is still in the processor's cache when it is interleaved.
constexpr size_t kPieceBytes = 256 * 1024;

// One piece of each chip of a row, reused from row to row.
using ChipBuffers = std::vector<uint8_t>;

size_t Ways(Interleave rule) {
  return rule == Interleave::QuadBytes ? 4 : 2;
}

// Has to run before a row is filled, since the interleave loops check no bounds themselves.
void CheckRow(const Image& image, const ChipRow& row) {
  const size_t ways = Ways(row.rule);
  if (row.chips.size() != ways)
    throw std::invalid_argument("a chip row of " + image.name + " names " +
                                std::to_string(row.chips.size()) + " chips, not " +
                                std::to_string(ways));
  // The word loop runs n / 2 times, so an odd last byte would be dropped.
  if (row.rule == Interleave::PairWords && row.n % 2 != 0)
    throw std::invalid_argument("16-bit interleave of an odd byte count into " + image.name);
  // Computed in 64 bits so that it cannot wrap: offset 0x80000000 with n 0x40000000 and four chips
  // ends at 0x180000000, which 32 bits would cut to 0x80000000.
  const uint64_t end = uint64_t{row.offset} + uint64_t{row.n} * ways;
  if (end > image.size())
    throw std::invalid_argument("chip row at " + Hex(row.offset) + " reaches past the end of " +
                                image.name);
}

// The chips lie `piece` bytes apart in the buffer while only n bytes of each are in use; the two
// differ in a row's last, shorter piece.
void InterleavePieces(Interleave rule, uint8_t* out, const uint8_t* pieces, size_t piece,
                      size_t n) {
  const uint8_t* const chips[4] = {pieces, pieces + piece, pieces + 2 * piece, pieces + 3 * piece};
  if (InterleaveStreaming(rule, out, chips, n)) return;
  switch (rule) {
    case Interleave::PairBytes:
      InterleavePair<uint8_t>(out, pieces, pieces + piece, n);
      break;
    case Interleave::PairWords:
      InterleavePair<uint16_t>(out, pieces, pieces + piece, n / 2);
      break;
    case Interleave::QuadBytes:
      InterleaveQuadBytes(out, pieces, pieces + piece, pieces + 2 * piece, pieces + 3 * piece, n);
      break;
  }
}

void FillRow(Image& image, const fs::path& folder, const ChipRow& row, ChipBuffers& buffer) {
  CheckRow(image, row);
  const size_t ways = row.chips.size();
  const size_t piece = kPieceBytes / ways;  // even, so 16-bit words never straddle two pieces
  buffer.resize(kPieceBytes);
  std::vector<ChipReader> chips;
  // Every chip is opened before the first byte is written, so one that cannot be opened leaves
  // this row's part of the image untouched.
  for (const ChipName& chip : row.chips) chips.emplace_back(folder, chip);
  uint8_t* out = image.bytes.data() + row.offset;
  // Four chips with n = 98304 take two rounds: 65536 bytes of each fill the row from 0, then 32768
  // of each fill it from 262144.
  for (size_t done = 0; done < row.n; done += piece) {
    const size_t n = std::min<size_t>(piece, row.n - done);
    for (size_t k = 0; k < ways; ++k) chips[k].Read(buffer.data() + k * piece, n);
    InterleavePieces(row.rule, out + ways * done, buffer.data(), piece, n);
  }
}

void FillOneRow(Image& image, const fs::path& folder, ChipRow row) {
  ChipBuffers buffer;
  FillRow(image, folder, row, buffer);
}

}  // namespace

std::string ChipProblem::Describe() const {
  if (actual < 0)
    return path.string() + ": missing (" + std::to_string(expected) + " bytes needed)";
  return path.string() + ": " + std::to_string(actual) + " bytes, " + std::to_string(expected) +
         " needed";
}

fs::path FindChip(const fs::path& folder, const ChipName& chip) {
  // The order of the names is their priority, and a file of 0 bytes still counts as found.
  for (const std::string& name : chip.names)
    if (files::FileSize(folder / name) >= 0) return folder / name;
  return {};
}

int CountChips(const std::vector<ChipRow>& rows) {
  int count = 0;
  for (const ChipRow& row : rows) count += static_cast<int>(row.chips.size());
  return count;
}

std::vector<ChipProblem> CheckChips(const fs::path& folder, const std::vector<ChipRow>& rows) {
  std::vector<ChipProblem> problems;
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips) {
      const fs::path path = FindChip(folder, chip);
      if (path.empty()) {
        // The size of -1 is what makes Describe say "missing".
        problems.push_back({folder / chip.primary(), row.n, -1});
        continue;
      }
      const int64_t size = files::FileSize(path);
      // A longer file passes; FillRow reads just the first n bytes of it.
      if (size < row.n) problems.push_back({path, row.n, size});
    }
  return problems;
}

fs::file_time_type NewestChipTime(const fs::path& folder, const std::vector<ChipRow>& rows) {
  // When no chip is found this lowest time is returned, so CheckCache does not call a cache stale
  // for want of its chips.
  fs::file_time_type newest = fs::file_time_type::min();
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips) {
      const fs::path path = FindChip(folder, chip);
      if (path.empty()) continue;
      std::error_code error;
      const fs::file_time_type time = fs::last_write_time(path, error);
      // A chip whose time cannot be read is left out of the comparison.
      if (!error) newest = std::max(newest, time);
    }
  return newest;
}

CacheState CheckCache(const fs::path& cache, const Image& image, const fs::path& folder,
                      const std::vector<ChipRow>& rows) {
  const int64_t size = files::FileSize(cache);
  if (size < 0) return CacheState::Absent;
  if (static_cast<uint64_t>(size) != image.size()) return CacheState::WrongSize;
  std::error_code error;
  const fs::file_time_type written = fs::last_write_time(cache, error);
  // Equal times count as fresh, while a cache whose own time cannot be read counts as stale.
  if (error || written < NewestChipTime(folder, rows)) return CacheState::Stale;
  return CacheState::Usable;
}

std::string CacheNotice(CacheState state, const fs::path& cache, const Image& image) {
  switch (state) {
    case CacheState::WrongSize:
      // The size is asked for again here, so it is the one at the time of the notice.
      return "notice: " + cache.string() + " has " + std::to_string(files::FileSize(cache)) +
             " bytes, not " + std::to_string(image.size()) + "; it is set aside";
    case CacheState::Stale:
      return "notice: " + cache.string() + " is older than its chip files; it is set aside";
    case CacheState::Usable:
    case CacheState::Absent:
      break;
  }
  return "";
}

void WriteCache(const Image& image, const fs::path& cache, std::ostream& log) {
  try {
    // Only a DataError becomes a warning; any other exception goes on to the caller.
    WriteImageFile(image, cache);
  } catch (const DataError& error) {
    log << "warning: " << image.name << " is not cached: " << error.what() << "\n";
  }
}

void AssembleImage(Image& image, const fs::path& folder, const std::vector<ChipRow>& rows) {
  ChipBuffers buffer;
  // Rows are filled in table order, so where two overlap the later one wins, zeros of an absent
  // chip included.
  for (const ChipRow& row : rows) FillRow(image, folder, row, buffer);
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

size_t ReadImageFile(Image& image, const fs::path& file) {
  return files::ReadPrefix(file, image.bytes);
}

void WriteImageFile(const Image& image, const fs::path& file) {
  files::WriteFileAtomic(file, image.bytes);
}

}  // namespace facetry
