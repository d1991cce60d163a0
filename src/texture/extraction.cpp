// Texture extraction.
//
// Sections:
//   1. Rectangles    the checks of a request against the usable rows and its sheet
//   2. Sheet files   the checks of a bitmap before it is decoded: sides and length
//   3. Sheets        names, colour keys, the sheet of a request; a sheet opened for its rows
//                    (or decoded whole) on first use, and its cut
//   4. Textures      CreateTexture
// The PNG files of the textures are written in png_batch.cpp.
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

}  // namespace

// --- 3. Sheets ---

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

// --- 4. Textures ---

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

}  // namespace TextureCache
