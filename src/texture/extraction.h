#pragma once
// Texture extraction: cuts a texture's rectangle out of its sheet bitmap and keeps it as
// T_<name>.png in the data folder.
#include <array>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "codec/picture.h"
#include "rom/sets.h"
#include "sys/files.h"
#include "sys/mapping.h"
#include "texture/texture_cache.h"

namespace facetry::files {
class CommitBatch;
}

namespace TextureCache {

// A sheet bitmap in A8R8G8B8 with its colour key applied (keyed texels are 0x00000000).
struct SheetImage {
  std::string fileName;  // "texture0_0.bmp"
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> texels;  // rows top to bottom
};

// A sheet as textures are cut from it. A 24- or 32-bit uncompressed BMP file stays a mapped
// file of which a cut reads only the rows it needs, keying only its own texels; any other
// picture is decoded whole.
struct Sheet {
  std::string fileName;  // "texture0_0.bmp"
  int32_t width = 0;
  int32_t height = 0;

  Sheet() = default;
  Sheet(SheetImage decoded);  // a picture decoded whole
  // The keyed texels of a rectangle that lies inside the sheet, rows top to bottom.
  TextureImage Cut(int32_t X, int32_t Y, int32_t Width, int32_t Height) const;

 private:
  friend Sheet OpenSheet(const std::filesystem::path& file, uint32_t key);
  std::vector<uint32_t> texels_;       // decoded whole: keyed, rows top to bottom
  facetry::files::ReadOnlyFile file_;  // open: the rows are read from it on demand
  BmpRows rows_;
  uint32_t key_ = 0;
};

// PNG files being encoded and written under temporary names, not yet in place. The encoding
// (most of the work of a start that finds its caches) runs on a few worker threads beside the
// decoder, one a core; Commit() then makes them durable and renames them all into place.
class PngBatch {
 public:
  PngBatch() = default;
  ~PngBatch();
  PngBatch(const PngBatch&) = delete;
  PngBatch& operator=(const PngBatch&) = delete;

  bool enabled = false;  // false: CreateTexture puts each PNG in place at once
  // True: the PNGs are encoded but no file is written; Commit() keeps their bytes for the rest of
  // the run (a .glb embeds them, and nothing else would read the files).
  bool inMemory = false;
  // Starts a worker thread running `work`; tests put one here that fails as std::thread may.
  std::function<std::thread(std::function<void()> work)> startWorker =
      [](std::function<void()> work) { return std::thread(std::move(work)); };

  // Starts encoding and writing `image` as `file`. When not even one worker thread can be
  // started, throws std::runtime_error (an internal error) with nothing queued.
  void Add(const std::filesystem::path& file, TextureImage image);
  // Whether `file` is being encoded, or (in memory) was encoded earlier in the run.
  bool Holds(const std::filesystem::path& file) const;
  // In memory: the bytes of `file` once committed; null when it has none.
  const std::vector<uint8_t>* Encoded(const std::filesystem::path& file) const;
  // Waits for every PNG and puts it in place (in memory: keeps its bytes); with a batch, stages
  // each file in it, to be put in place with the objects that name it. Throws
  // DataError(WriteFailed); the files not yet in place or staged are then removed.
  void Commit(facetry::files::CommitBatch* batch = nullptr);
  // Waits for every PNG and removes the files not yet in place.
  void Discard();

 private:
  struct Job {
    std::filesystem::path file;
    TextureImage image;  // emptied once encoded
    std::unique_ptr<facetry::files::AtomicFile> out;
    std::vector<uint8_t> bytes;  // in memory, instead of `out`
    std::exception_ptr error;
    bool done = false;
  };
  void Work();
  // Waits until every job is done; `lock` holds mutex_.
  void WaitForJobs(std::unique_lock<std::mutex>& lock);

  std::unordered_set<std::string> targets_;
  std::unordered_map<std::string, std::vector<uint8_t>> kept_;  // in memory: committed PNGs
  std::mutex mutex_;
  std::condition_variable queued_, settled_;
  std::deque<Job> jobs_;  // a deque: the workers keep references while more are added
  // The jobs no worker has taken, by texel count, each with its index in jobs_ inverted.
  std::priority_queue<std::pair<size_t, size_t>> ready_;
  size_t waiting_ = 0;  // jobs not yet done
  size_t texels_ = 0;   // texels of the jobs not yet encoded
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The eight sheets, read from the data folder on first use, and the PNGs cut from them.
struct SheetSet8 {
  SheetSet8() = default;
  explicit SheetSet8(std::filesystem::path folder,
                     std::array<std::optional<Sheet>, kSheetCount> open = {})
      : dir(std::move(folder)), sheets(std::move(open)) {}

  std::filesystem::path dir;
  std::array<std::optional<Sheet>, kSheetCount> sheets;  // index as in SheetFileName
  PngBatch pngs;
};

// "texture0_0.bmp", "texture1_0.bmp", "texture2_0.bmp", "texture0_1.bmp", then the same four
// with "a" before ".bmp" (indices 4 to 7).
const char* SheetFileName(int index);
// 0xFF123456 for sheets 0 to 3, 0xFFFF00FF for 4 to 7.
uint32_t SheetColourKey(int index);
// The sheet index for a request under the given sheet set.
int SheetIndexFor(const TextureRequest& request, int32_t SheetSet);
// Decodes a BMP (or PNG) file whole into A8R8G8B8, applying `key`. Throws DataError.
SheetImage LoadSheet(const std::filesystem::path& file, uint32_t key);
// The file as a Sheet: checked as LoadSheet checks it, its texels read only when cut. Throws
// DataError as LoadSheet.
Sheet OpenSheet(const std::filesystem::path& file, uint32_t key);
// The sheet of `index`, opened on first use. Missing file: DataError(MissingInput).
const Sheet& GetSheet(SheetSet8& sheets, int index);
// A sheet's sides as its header gives them, checked without decoding it: readable as a BMP or
// PNG, at most 8192 texels a side, and an uncompressed BMP as long as its header needs.
// Missing: DataError(MissingInput); otherwise DataError(BadData).
struct SheetSize {
  int32_t width = 0;
  int32_t height = 0;
};
SheetSize InspectSheet(const std::filesystem::path& file);

// The eight sheet files in `dir` that are missing or not readable files (the start-up checks
// them before it writes anything).
std::vector<facetry::ChipProblem> CheckSheets(const std::filesystem::path& dir);

// Where CreateTexture keeps the PNG files, and where it says that it replaces one.
struct PngFolder {
  std::filesystem::path dir;    // empty: the sheets' folder
  std::ostream* log = nullptr;  // notices; none when null
};

// Cuts the request's rectangle from its sheet and writes T_<name>.png into the PNG folder. A PNG
// already there is kept as it is (a user may have edited it) when it reads as a whole PNG;
// one that does not (empty, cut short, another format) is written again with a notice. With
// sheets.pngs enabled the PNG goes into that batch. Rows 1536
// and beyond and rectangles outside the sheet: DataError(BadData).
TextureImage CreateTexture(SheetSet8& sheets, int32_t SheetSet, const TextureRequest& request,
                           const PngFolder& png = {});

// The rectangle rule CreateTexture refuses a request by: inside the sheet's first 1536 rows and
// inside a sheet of this size.
bool RectangleFits(const TextureRequest& request, int32_t sheetWidth, int32_t sheetHeight);
// A sheet that is not there, for RectangleFits: only the rule of the 1536 rows is left.
constexpr SheetSize kAbsentSheet{INT32_MAX, INT32_MAX};
// What CreateTexture refuses of a request without looking at a sheet: rows 1536 and beyond
// (DataError(BadData)). The models written untextured are held to this alone.
void CheckTextureRows(const TextureRequest& request, int32_t SheetSet);

// "" when `file` decodes as a complete PNG image, otherwise why it does not (a FIFO, a device or
// a file over kMostTexturePngBytes is not read at all).
std::string CheckPng(const std::filesystem::path& file);

// Writes texels (A8R8G8B8) as an RGBA PNG, atomically. Throws DataError(WriteFailed).
void WritePng(const std::filesystem::path& file, const TextureImage& image);

}  // namespace TextureCache
