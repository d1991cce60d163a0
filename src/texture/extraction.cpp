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

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "base/data_error.h"
#include "base/format.h"
#include "codec/picture.h"
#include "codec/png.h"
#include "commit/output_folder.h"
#include "sys/files.h"

namespace TextureCache {
namespace {

using facetry::DataError;
using facetry::Fault;

// Only a sheet's first 1536 texel rows hold textures.
constexpr int64_t kUsableRows = 1536;
// Bounds the memory a forged bitmap header can ask for (one side, in texels).
constexpr int kMaxSheetSide = 8192;
// 8192 x 8192 texels of 16-bit RGBA stored uncompressed take 512 MiB; twice that leaves room for
// any padding and metadata.
constexpr uint64_t kMaxSheetBytes = uint64_t{1} << 30;

// --- 1. Rectangles ---

bool RowsUsable(const TextureRequest& r) {
  const int64_t bottom = int64_t{r.Y} + r.Height;
  return r.Y < kUsableRows && bottom <= kUsableRows;
}

bool InsideSheet(const TextureRequest& r, int64_t width, int64_t height) {
  const int64_t right = int64_t{r.X} + r.Width;
  const int64_t bottom = int64_t{r.Y} + r.Height;
  return r.Width > 0 && r.Height > 0 && r.X >= 0 && r.Y >= 0 && right <= width && bottom <= height;
}

std::string Rectangle(const TextureRequest& r) {
  return "(X " + std::to_string(r.X) + ", Y " + std::to_string(r.Y) + ", Width " +
         std::to_string(r.Width) + ", Height " + std::to_string(r.Height) + ")";
}

void CheckRows(const TextureRequest& r, const std::string& name) {
  if (!RowsUsable(r))
    throw DataError(Fault::BadData, "texture " + name + " rectangle " + Rectangle(r) +
                                        " lies beyond the first 1536 rows of its sheet (needs Y < "
                                        "1536 and Y + Height <= 1536)");
}

void CheckInside(const TextureRequest& r, const Sheet& sheet, const std::string& name) {
  if (!InsideSheet(r, sheet.width, sheet.height))
    throw DataError(Fault::BadData, "texture " + name + " rectangle " + Rectangle(r) +
                                        " is not inside sheet " + sheet.fileName + " (" +
                                        std::to_string(sheet.width) + " x " +
                                        std::to_string(sheet.height) + ")");
}

// --- 2. Sheet files ---

std::string SheetName(const std::filesystem::path& file) {
  return "sheet " + file.string();
}

// --- 3. PNG ---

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
  const std::vector<uint8_t> bytes = facetry::files::ReadRegularFile(file, kMaxSheetBytes, "sheet");
  facetry::Picture picture = facetry::DecodePicture(bytes, SheetName(file), kMaxSheetSide);
  for (uint32_t& texel : picture.texels)
    if (texel == key) texel = 0;
  return {file.filename().string(), picture.width, picture.height, std::move(picture.texels)};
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
  try {
    const facetry::PictureSize size =
        facetry::CheckPicture(header, uint64_t(length), SheetName(file), kMaxSheetSide);
    return {size.width, size.height};
  } catch (const DataError& e) {
    throw DataError(e.fault(), e.what(), {.file = file.string()});
  }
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

bool RectangleFits(const TextureRequest& request, int32_t sheetWidth, int32_t sheetHeight) {
  return RowsUsable(request) && InsideSheet(request, sheetWidth, sheetHeight);
}

void CheckTextureRows(const TextureRequest& request, int32_t SheetSet) {
  CheckRows(request, GetTextureID(request.ID, SheetSet));
}

std::string CheckPng(const std::filesystem::path& file) {
  std::vector<uint8_t> bytes;
  try {
    bytes = facetry::files::ReadRegularFile(file, kMostTexturePngBytes);
  } catch (const DataError& e) {
    return e.what();
  }
  if (bytes.empty()) return "empty file";
  // A texture is at most a sheet in size; a larger header is not one of ours.
  try {
    facetry::png::DecodeRgba(bytes, uint32_t(kMaxSheetSide));
  } catch (const facetry::png::Unreadable& e) {
    return e.what();
  }
  return "";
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
  // The worker first, so that a job is never queued with no one to run it: Commit(), Discard()
  // and the destructor would wait for it for ever.
  if (workers_.size() < std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4) &&
      workers_.size() < ready_.size() + 1) {
    try {
      workers_.push_back(startWorker([this] { Work(); }));
    } catch (const std::system_error& e) {
      // With a worker running, the jobs only wait longer.
      if (workers_.empty())
        throw std::runtime_error(std::string("cannot start a thread to encode the PNG files: ") +
                                 e.what());
    }
  }
  targets_.insert(file.string());
  ready_.push({texels, ~jobs_.size()});  // the same size: the earlier one first
  jobs_.push_back({file, std::move(image), nullptr, {}, nullptr, false});
  ++waiting_;
  texels_ += texels;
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

void PngBatch::Commit(facetry::files::CommitBatch* batch) {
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
    if (batch) {
      for (Job& job : jobs_)
        if (job.out) batch->Add(std::move(job.out));
    } else {
      facetry::files::CommitAll(files);
    }
    if (inMemory)
      for (Job& job : jobs_) kept_[job.file.string()] = std::move(job.bytes);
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
