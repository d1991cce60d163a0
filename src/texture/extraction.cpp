// Texture extraction.
//
// Sections:
//   1. Rectangles    the checks of a request against the usable rows and its sheet
//   2. Sheet files   the checks of a bitmap before it is decoded: sides and length
//   3. PNG           texels to RGBA bytes, the encoder's errors
//   4. Sheets        names, colour keys, the sheet of a request; a sheet opened for its rows
//                    (or decoded whole) on first use, and its cut
//   5. Textures      CreateTexture, CheckPng (is a PNG already there whole?), WritePng, the PNG
//                    batch
#include "texture/extraction.h"

#include <spng.h>
#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/data_error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/png.h"

namespace TextureCache {
namespace {

using facetry::DataError;
using facetry::Fault;

constexpr int kSheetCount = 8;
// Only a sheet's first 1536 texel rows hold textures.
constexpr int64_t kUsableRows = 1536;
// Bounds the memory a forged bitmap header can ask for (one side, in texels).
constexpr int kMaxSheetSide = 8192;

// --- 1. Rectangles ---

std::string Rectangle(const TextureRequest& r) {
  return "(X " + std::to_string(r.X) + ", Y " + std::to_string(r.Y) + ", Width " +
         std::to_string(r.Width) + ", Height " + std::to_string(r.Height) + ")";
}

void CheckRows(const TextureRequest& r, const std::string& name) {
  const int64_t bottom = int64_t{r.Y} + r.Height;
  if (r.Y >= kUsableRows || bottom > kUsableRows)
    throw DataError(Fault::BadData, "texture " + name + " rectangle " + Rectangle(r) +
                                        " lies beyond the first 1536 rows of its sheet (needs Y < "
                                        "1536 and Y + Height <= 1536)");
}

void CheckInside(const TextureRequest& r, const Sheet& sheet, const std::string& name) {
  const int64_t right = int64_t{r.X} + r.Width;
  const int64_t bottom = int64_t{r.Y} + r.Height;
  if (r.Width <= 0 || r.Height <= 0 || r.X < 0 || r.Y < 0 || right > sheet.width ||
      bottom > sheet.height)
    throw DataError(Fault::BadData, "texture " + name + " rectangle " + Rectangle(r) +
                                        " is not inside sheet " + sheet.fileName + " (" +
                                        std::to_string(sheet.width) + " x " +
                                        std::to_string(sheet.height) + ")");
}

// --- 2. Sheet files ---

uint32_t Little(std::span<const uint8_t> bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
  return value;
}

// A side may come in negative: a BMP's header (and the size query's answer for it) gives a
// top-down sheet a negative height.
void CheckSides(const std::filesystem::path& file, int64_t width, int64_t height) {
  if (std::abs(width) > kMaxSheetSide || std::abs(height) > kMaxSheetSide)
    throw DataError(Fault::BadData, "sheet " + file.string() + " is " + std::to_string(width) +
                                        " x " + std::to_string(height) + " texels, more than " +
                                        std::to_string(kMaxSheetSide) + " on a side");
}

// The decoder reads zeros past the end of an uncompressed BMP, so a cut-off sheet would load as
// black texels; its length is checked against the header instead. Header layout: pixel data
// offset at byte 10, header size at 14; a 12-byte header has 16-bit width, height and bit count
// at 18, 20, 24; a longer one 32-bit width and height at 18, 22 (height < 0: rows top down),
// 16-bit bit count at 28 and the compression at 30. The reader treats every compression value
// but RLE (1, 2) and embedded JPEG/PNG (4, 5), which it refuses, as uncompressed rows.
void CheckBmpLength(std::span<const uint8_t> bytes, uint64_t length,
                    const std::filesystem::path& file) {
  if (bytes.size() < 34 || bytes[0] != 'B' || bytes[1] != 'M') return;
  const uint32_t headerSize = Little(bytes, 14, 4);
  const bool small = headerSize == 12;
  const uint32_t compression = small ? 0 : Little(bytes, 30, 4);
  if (!small && (headerSize < 40 || (compression >= 1 && compression <= 2) ||
                 (compression >= 4 && compression <= 5)))
    return;
  // Each branch is widened on its own: a conditional of uint32_t and int32_t would turn a
  // top-down sheet's negative height into a huge unsigned one.
  const int64_t width =
      small ? int64_t{Little(bytes, 18, 2)} : int64_t{int32_t(Little(bytes, 18, 4))};
  const int64_t height =
      small ? int64_t{Little(bytes, 20, 2)} : int64_t{int32_t(Little(bytes, 22, 4))};
  // Also keeps the length below within 64 bits, whatever sides a forged header claims.
  CheckSides(file, width, height);
  const int64_t bits = Little(bytes, small ? 24 : 28, 2);
  const int64_t stride = (std::abs(width) * bits + 31) / 32 * 4;
  const int64_t needed = int64_t{Little(bytes, 10, 4)} + stride * std::abs(height);
  if (length < uint64_t(needed))
    throw DataError(Fault::BadData, "sheet " + file.string() +
                                        " is cut off: " + std::to_string(length) +
                                        " bytes, its header needs " + std::to_string(needed));
}

// The PNG decoder grows its buffer to whatever length a chunk claims before it reads the chunk,
// so a few bytes claiming a gigabyte would make it ask for two. Every chunk must lie inside the
// file instead (length, type, data, CRC: 12 + length bytes).
void CheckPngChunks(std::span<const uint8_t> bytes, const std::filesystem::path& file) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (bytes.size() < 8 || !std::equal(kSignature, kSignature + 8, bytes.begin())) return;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint64_t length = uint64_t{bytes[at]} << 24 | uint64_t{bytes[at + 1]} << 16 |
                            uint64_t{bytes[at + 2]} << 8 | bytes[at + 3];
    if (at + 12 + length > bytes.size())
      throw DataError(Fault::BadData, "sheet " + file.string() + " is cut off: its chunk at byte " +
                                          std::to_string(at) + " claims " + std::to_string(length) +
                                          " bytes");
    if (std::equal(bytes.begin() + at + 4, bytes.begin() + at + 8, "IEND")) return;
    at += 12 + length;
  }
}

void CheckSheetFile(std::span<const uint8_t> bytes, const std::filesystem::path& file) {
  if (bytes.size() > size_t(INT_MAX))
    throw DataError(Fault::BadData, "sheet " + file.string() + " is too large: " +
                                        std::to_string(bytes.size()) + " bytes");
  int width = 0, height = 0, channels = 0;
  if (stbi_info_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels))
    CheckSides(file, width, height);
  CheckBmpLength(bytes, bytes.size(), file);
  CheckPngChunks(bytes, file);
}

// --- 3. PNG ---

struct StbFree {
  void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// A8R8G8B8 words (0xAARRGGBB) to the byte order R, G, B, A that PNG stores.
std::vector<uint8_t> ToRgba(const TextureImage& image) {
  std::vector<uint8_t> bytes(image.texels.size() * 4);
  uint8_t* out = bytes.data();
  for (const uint32_t argb : image.texels) {
    *out++ = uint8_t(argb >> 16);
    *out++ = uint8_t(argb >> 8);
    *out++ = uint8_t(argb);
    *out++ = uint8_t(argb >> 24);
  }
  return bytes;
}

void CheckImage(const std::filesystem::path& file, const TextureImage& image) {
  const bool sized = image.Width > 0 && image.Height > 0 &&
                     image.texels.size() == size_t(image.Width) * size_t(image.Height);
  if (!sized)
    throw DataError(Fault::WriteFailed, "cannot write " + file.string() + ": image of " +
                                            std::to_string(image.Width) + " x " +
                                            std::to_string(image.Height) + " holds " +
                                            std::to_string(image.texels.size()) + " texels");
}

}  // namespace

// --- 4. Sheets ---

const char* SheetFileName(int index) {
  static const char* const kNames[kSheetCount] = {
      "texture0_0.bmp",  "texture1_0.bmp",  "texture2_0.bmp",  "texture0_1.bmp",
      "texture0_0a.bmp", "texture1_0a.bmp", "texture2_0a.bmp", "texture0_1a.bmp"};
  if (index < 0 || index >= kSheetCount)
    throw DataError(Fault::BadData, "no sheet of index " + std::to_string(index));
  return kNames[index];
}

// The plain sheets key out the colour 0x123456, the "a" sheets magenta.
uint32_t SheetColourKey(int index) {
  return index < 4 ? 0xFF123456u : 0xFFFF00FFu;
}

int SheetIndexFor(const TextureRequest& request, int32_t SheetSet) {
  const bool keyed = (request.Mode & 1) != 0;
  // Any non-zero Sheet names the second sheet of set 0, whatever the current set.
  if (request.Sheet != 0) return keyed ? 7 : 3;
  if (SheetSet < 0 || SheetSet > 2)
    throw DataError(Fault::BadData, "sheet set " + std::to_string(SheetSet) +
                                        " is not 0, 1 or 2 (texture ID " +
                                        facetry::Hex(uint32_t(request.ID)) + ")");
  return keyed ? 4 + SheetSet : SheetSet;
}

namespace {

SheetImage Decode(std::span<const uint8_t> bytes, const std::filesystem::path& file, uint32_t key) {
  int width = 0, height = 0, channels = 0;
  std::unique_ptr<unsigned char, StbFree> pixels(
      stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4));
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    throw DataError(Fault::BadData, "cannot read sheet " + file.string() + ": " +
                                        (reason ? reason : "unknown format"));
  }
  SheetImage sheet{file.filename().string(), width, height,
                   std::vector<uint32_t>(size_t(width) * size_t(height))};
  const unsigned char* in = pixels.get();
  for (uint32_t& texel : sheet.texels) {
    const uint32_t argb =
        uint32_t(in[3]) << 24 | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
    texel = argb == key ? 0u : argb;
    in += 4;
  }
  return sheet;
}

}  // namespace

Sheet::Sheet(SheetImage decoded)
    : fileName(std::move(decoded.fileName)),
      width(decoded.width),
      height(decoded.height),
      texels_(std::move(decoded.texels)) {}

TextureImage Sheet::Cut(int32_t X, int32_t Y, int32_t Width, int32_t Height) const {
  TextureImage image{Width, Height, std::vector<uint32_t>(size_t(Width) * size_t(Height))};
  if (file_.open()) {
    CutBmpRows(rows_, file_, X, Y, Width, Height, key_, image.texels.data());
    return image;
  }
  uint32_t* out = image.texels.data();
  for (int32_t row = 0; row < Height; ++row, out += Width) {
    const auto first = texels_.begin() + (int64_t{Y} + row) * width + X;
    std::copy(first, first + Width, out);
  }
  return image;
}

SheetImage LoadSheet(const std::filesystem::path& file, uint32_t key) {
  const std::vector<uint8_t> bytes = facetry::files::ReadWholeFile(file);
  CheckSheetFile(bytes, file);
  return Decode(bytes, file, key);
}

Sheet OpenSheet(const std::filesystem::path& file, uint32_t key) {
  facetry::files::ReadOnlyFile input(file);
  std::vector<uint8_t> header(std::min<uint64_t>(input.size(), kBmpHeaderBytes));
  input.ReadAt(0, header);
  std::optional<BmpRows> rows = FindBmpRows(header, input.size());
  // The files the row reader does not take, and the faulty ones (which LoadSheet refuses with
  // the reason), go the way of the whole picture.
  if (!rows || input.size() > uint64_t(INT_MAX)) return Sheet(LoadSheet(file, key));
  FindAlpha(*rows, input);
  Sheet sheet;
  sheet.fileName = file.filename().string();
  sheet.width = rows->width;
  sheet.height = rows->height;
  sheet.rows_ = *rows;
  sheet.key_ = key;
  sheet.file_ = std::move(input);
  return sheet;
}

SheetSize InspectSheet(const std::filesystem::path& file) {
  const int64_t length = facetry::files::FileSize(file);
  if (length < 0)
    throw DataError(Fault::MissingInput, "missing sheet bitmap " + file.string(),
                    {.file = file.string()});
  // Enough for any BMP or PNG header the reader takes.
  std::vector<uint8_t> header(size_t(std::min<int64_t>(length, 4096)));
  header.resize(facetry::files::ReadPrefix(file, header));
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(header.data(), int(header.size()), &width, &height, &channels)) {
    const char* reason = stbi_failure_reason();
    throw DataError(
        Fault::BadData,
        "cannot read sheet " + file.string() + ": " + (reason ? reason : "unknown format"),
        {.file = file.string()});
  }
  CheckSides(file, width, height);
  CheckBmpLength(header, uint64_t(length), file);
  return {width, height};
}

std::vector<facetry::ChipProblem> CheckSheets(const std::filesystem::path& dir) {
  std::vector<facetry::ChipProblem> problems;
  for (int index = 0; index < kSheetCount; ++index) {
    const std::filesystem::path file = dir / SheetFileName(index);
    const facetry::files::InputState state = facetry::files::ProbeInput(file);
    if (state.kind != facetry::files::InputState::File) problems.push_back({file, 0, state});
  }
  return problems;
}

const Sheet& GetSheet(SheetSet8& sheets, int index) {
  const char* name = SheetFileName(index);
  std::optional<Sheet>& slot = sheets.sheets[size_t(index)];
  if (slot) return *slot;
  const std::filesystem::path file = sheets.dir / name;
  if (const auto state = facetry::files::ProbeInput(file);
      state.kind != facetry::files::InputState::File)
    throw DataError(Fault::MissingInput, std::string("sheet bitmap ") + name + " in " +
                                             sheets.dir.string() + ": " + state.Describe());
  slot = OpenSheet(file, SheetColourKey(index));
  return *slot;
}

// --- 5. Textures ---

TextureImage CreateTexture(SheetSet8& sheets, int32_t SheetSet, const TextureRequest& request,
                           const PngFolder& folder) {
  const std::string name = GetTextureID(request.ID, SheetSet);
  CheckRows(request, name);
  const Sheet& sheet = GetSheet(sheets, SheetIndexFor(request, SheetSet));
  CheckInside(request, sheet, name);
  TextureImage image = sheet.Cut(request.X, request.Y, request.Width, request.Height);
  const std::filesystem::path png =
      (folder.dir.empty() ? sheets.dir : folder.dir) / TextureFileName(request.ID, SheetSet);
  if (sheets.pngs.enabled && sheets.pngs.Holds(png)) return image;
  if (facetry::files::Exists(png)) {
    const std::string problem = CheckPng(png);
    if (problem.empty()) return image;
    if (folder.log && !(sheets.pngs.enabled && sheets.pngs.inMemory))
      *folder.log << "notice: " << png.string() << " is not a readable PNG (" << problem
                  << "); it is written again\n";
  }
  if (sheets.pngs.enabled)
    sheets.pngs.Add(png, image);
  else
    WritePng(png, image);
  return image;
}

std::string CheckPng(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes;
  try {
    bytes = facetry::files::ReadWholeFile(file);
  } catch (const DataError& e) {
    return e.what();
  }
  if (bytes.empty()) return "empty file";
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return "no memory";
  // A texture is at most a sheet in size; a larger header is not one of ours.
  spng_set_image_limits(ctx.get(), kMaxSheetSide, kMaxSheetSide);
  int error = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size());
  size_t size = 0;
  if (!error) error = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  if (error) return spng_strerror(error);
  std::vector<uint8_t> pixels(size);
  error = spng_decode_image(ctx.get(), pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  return error ? spng_strerror(error) : "";
}

namespace {

// The PNG bytes of `image`.
std::vector<uint8_t> EncodePng(const std::filesystem::path& file, const TextureImage& image) {
  CheckImage(file, image);
  try {
    return facetry::png::EncodeRgba(uint32_t(image.Width), uint32_t(image.Height), ToRgba(image));
  } catch (const std::bad_alloc&) {
    throw DataError(Fault::WriteFailed, "cannot encode " + file.string() + ": no memory");
  }
}

}  // namespace

void WritePng(const std::filesystem::path& file, const TextureImage& image) {
  facetry::files::WriteFileAtomic(file, EncodePng(file, image));
}

PngBatch::~PngBatch() {
  Discard();
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PngBatch::Add(const std::filesystem::path& file, TextureImage image) {
  // Bounds the texels held while the encoders are behind; a texture is at most a sheet.
  constexpr size_t kMaxQueuedTexels = size_t{16} << 20;
  const size_t texels = image.texels.size();
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return texels_ == 0 || texels_ + texels <= kMaxQueuedTexels; });
  targets_.insert(file.string());
  ready_.push({texels, ~jobs_.size()});  // the same size: the earlier one first
  jobs_.push_back({file, std::move(image), nullptr, {}, nullptr, false});
  ++waiting_;
  texels_ += texels;
  if (workers_.size() < std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4) &&
      workers_.size() < ready_.size())
    workers_.emplace_back([this] { Work(); });
  lock.unlock();
  queued_.notify_one();
}

void PngBatch::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    queued_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
    if (ready_.empty()) return;
    // The largest first: the last one to finish is then a small one, and the encoders end
    // close together.
    Job& job = jobs_[~ready_.top().second];
    ready_.pop();
    lock.unlock();
    const size_t texels = job.image.texels.size();
    try {
      std::vector<uint8_t> png = EncodePng(job.file, job.image);
      job.image = {};
      if (inMemory) {
        job.bytes = std::move(png);
      } else {
        job.out = std::make_unique<facetry::files::AtomicFile>(job.file);
        job.out->Write(png);
        // The wait for the disk comes at Commit(), for all of them at about the same time.
        job.out->StartWriteback();
      }
    } catch (...) {
      job.error = std::current_exception();
    }
    lock.lock();
    job.done = true;
    texels_ -= texels;
    --waiting_;
    settled_.notify_all();
  }
}

bool PngBatch::Holds(const std::filesystem::path& file) const {
  return targets_.count(file.string()) != 0 || kept_.count(file.string()) != 0;
}

const std::vector<uint8_t>* PngBatch::Encoded(const std::filesystem::path& file) const {
  const auto kept = kept_.find(file.string());
  return kept == kept_.end() ? nullptr : &kept->second;
}

void PngBatch::WaitForJobs(std::unique_lock<std::mutex>& lock) {
  settled_.wait(lock, [this] { return waiting_ == 0; });
}

void PngBatch::Commit() {
  std::vector<facetry::files::AtomicFile*> files;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    WaitForJobs(lock);
  }
  try {
    for (Job& job : jobs_) {
      if (job.error) std::rethrow_exception(job.error);
      if (job.out) files.push_back(job.out.get());
    }
    // Only when every file is complete, so that a failure leaves none of them.
    facetry::files::CommitAll(files);
    for (Job& job : jobs_)
      if (!job.out) kept_[job.file.string()] = std::move(job.bytes);
  } catch (...) {
    Discard();
    throw;
  }
  Discard();  // all in place: only the bookkeeping is left
}

void PngBatch::Discard() {
  std::unique_lock<std::mutex> lock(mutex_);
  WaitForJobs(lock);
  targets_.clear();
  jobs_.clear();  // the files not in place remove themselves
  ready_ = {};
}

}  // namespace TextureCache
