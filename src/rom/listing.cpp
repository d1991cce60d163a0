// Sections: reading lines; parsing marked lines; the three operations over vr.txt.
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "base/data_error.h"
#include "base/format.h"
#include "rom/images.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace TGP_ROM {
namespace {

namespace fs = std::filesystem;
using facetry::DataError;
using facetry::Fault;

constexpr std::string_view kColorMarker = "ARI 02";
constexpr std::string_view kModelMarker = "ARI 01";
// 0-based start of the field text, and the shortest line that reaches a character of it plus
// the last character, which is never part of it.
constexpr size_t kColorFields = 21, kModelFields = 23;
constexpr int32_t kColorBase = 0x40000;
constexpr int64_t kColorEntries = 524288;
// Field 1 of a model line becomes a file name; longer names are not file names on every system.
constexpr size_t kLongestModelName = 64;
constexpr size_t kSkippedShown = 5;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field of hexadecimal digits without prefix or spaces; nullopt when it is anything else or
// above `largest`.
std::optional<uint32_t> ParseHex(std::string_view field, uint32_t largest) {
  if (field.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : field) {
    const int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<uint64_t>(d);
    if (value > largest) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

bool AllHex(std::string_view text) {
  for (char c : text)
    if (HexDigit(c) < 0) return false;
  return !text.empty();
}

// The part from `start` up to, but not including, the last character.
std::optional<std::string_view> FieldText(std::string_view line, size_t start) {
  if (line.size() < start + 2) return std::nullopt;
  return line.substr(start, line.size() - 1 - start);
}

std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

template <typename T>
Parsed<T> Problem(std::string problem) {
  return Parsed<T>{std::nullopt, std::move(problem)};
}

// A colour line for each of the 524288 colour entries, at about 40 bytes a line, makes 20 MiB; a
// listing far larger is not one (and a link to a device never ends).
constexpr uint64_t kMostListingBytes = uint64_t{64} << 20;

// The listing whole, once it is known to be a regular file of at most kMostListingBytes.
std::istringstream OpenListing(const fs::path& path) {
  const std::vector<uint8_t> bytes =
      facetry::files::ReadRegularFile(path, kMostListingBytes, "the listing");
  return std::istringstream(std::string(bytes.begin(), bytes.end()), std::ios::binary);
}

void NoteSkipped(ImportReport& report, int64_t lineNumber, const std::string& problem) {
  if (report.skipped == 0) report.firstProblem = problem;
  ++report.skipped;
  if (report.firstSkipped.size() < kSkippedShown) report.firstSkipped.push_back(lineNumber);
}

}  // namespace

// --- Reading lines ---

bool ListingReader::Next(std::string& line) {
  line.clear();
  std::streambuf* buffer = in_.rdbuf();
  using Traits = std::streambuf::traits_type;
  int c = buffer->sbumpc();
  if (c == Traits::eof()) {
    in_.setstate(std::ios::eofbit);
    return false;
  }
  for (; c != Traits::eof(); c = buffer->sbumpc()) {
    if (c == '\n') break;
    if (c == '\r') {
      if (buffer->sgetc() == '\n') buffer->sbumpc();
      break;
    }
    line.push_back(static_cast<char>(c));
  }
  ++lineNumber_;
  return true;
}

// --- Parsing marked lines ---

bool IsColorLine(std::string_view line) {
  return line.starts_with(kColorMarker);
}

bool IsModelLine(std::string_view line) {
  return line.starts_with(kModelMarker);
}

std::vector<std::string_view> SplitFields(std::string_view text) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t at = text.find(", ");
    fields.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return fields;
    text.remove_prefix(at + 2);
  }
}

Parsed<ColorLine> ParseColorLine(std::string_view line) {
  const auto text = FieldText(line, kColorFields);
  if (!text)
    return Problem<ColorLine>("a colour line of " + std::to_string(line.size()) +
                              " characters is too short to reach its fields");
  const std::vector<std::string_view> fields = SplitFields(*text);
  if (fields.size() < 3)
    return Problem<ColorLine>("a colour line needs three fields: " + Quoted(*text));
  const auto f0 = ParseHex(fields[0], UINT32_MAX), f1 = ParseHex(fields[1], UINT32_MAX);
  if (!f0 || !f1)
    return Problem<ColorLine>("the address fields are not hexadecimal numbers of up to 8 digits: " +
                              Quoted(*text));
  if (fields[2].size() > 4 || !AllHex(fields[2]))
    return Problem<ColorLine>("the colour is not a hexadecimal number of up to 4 digits: " +
                              Quoted(fields[2]));
  // Each field is a signed 32-bit number; the sum is taken wide so that no wrap brings a far
  // address back into the table.
  const int64_t entry = int64_t{static_cast<int32_t>(*f0)} + static_cast<int32_t>(*f1) - kColorBase;
  if (entry < 0 || entry >= kColorEntries)
    return Problem<ColorLine>("address " + std::string(fields[0]) + " + " + std::string(fields[1]) +
                              " lies outside the colour table");
  return Parsed<ColorLine>{
      ColorLine{static_cast<int32_t>(entry), static_cast<uint16_t>(*ParseHex(fields[2], 0xFFFF))},
      ""};
}

Parsed<ModelLine> ParseModelLine(std::string_view line) {
  const auto text = FieldText(line, kModelFields);
  if (!text)
    return Problem<ModelLine>("a model line of " + std::to_string(line.size()) +
                              " characters is too short to reach its fields");
  const std::vector<std::string_view> fields = SplitFields(*text);
  if (fields.size() < 2)
    return Problem<ModelLine>("a model line needs two fields: " + Quoted(*text));
  // Field 1 names a file, so nothing but hexadecimal digits may reach the file name.
  if (!AllHex(fields[1]) || fields[1].size() > kLongestModelName)
    return Problem<ModelLine>("the model address is not a hexadecimal number of up to " +
                              std::to_string(kLongestModelName) + " digits: " + Quoted(fields[1]));
  std::string name(fields[1]);
  for (char& c : name)
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
  if (name.size() < 8) name.insert(0, 8 - name.size(), '0');
  return Parsed<ModelLine>{ModelLine{std::string(fields[0]), "p" + name + ".txt"}, ""};
}

std::string ImportReport::DescribeSkipped(const std::string& kind) const {
  if (skipped == 0) return "";
  std::string text = "skipped " + std::to_string(skipped) + " malformed " + kind + " line" +
                     (skipped == 1 ? "" : "s") + " (line";
  text += firstSkipped.size() == 1 ? " " : "s ";
  for (size_t i = 0; i < firstSkipped.size(); ++i)
    text += (i ? ", " : "") + std::to_string(firstSkipped[i]);
  if (static_cast<size_t>(skipped) > firstSkipped.size()) text += ", ...";
  return text + "); the first: " + firstProblem;
}

ImportReport ImportColors(std::istream& listing, facetry::Image& TgpColor,
                          const AfterLine& afterLine) {
  ImportReport report;
  ListingReader reader(listing);
  std::string line;
  while (reader.Next(line)) {
    if (afterLine) afterLine();
    if (!IsColorLine(line)) continue;
    const Parsed<ColorLine> parsed = ParseColorLine(line);
    if (!parsed.line) {
      NoteSkipped(report, reader.lineNumber(), parsed.problem);
      continue;
    }
    TgpColor.SetWord16(static_cast<uint64_t>(parsed.line->entry), parsed.line->value);
    ++report.used;
  }
  report.lines = reader.lineNumber();
  return report;
}

// --- The three operations over vr.txt ---

fs::path RequireListing(const fs::path& dir) {
  const fs::path path = dir / "vr.txt";
  facetry::files::CheckRegularFile(path, kMostListingBytes, "the listing");
  return path;
}

ImportReport ReadColorsFromVRtxt(const fs::path& dir, Images& images, const AfterLine& afterLine,
                                 const fs::path& outDir) {
  const fs::path path = dir / "vr.txt";
  std::istringstream in = OpenListing(path);
  const ImportReport report = ImportColors(in, images.TgpColor, afterLine);
  facetry::WriteImageFileIfChanged(
      images.TgpColor, (outDir.empty() ? dir : outDir) / facetry::VrSet().Find("TgpColor").file);
  return report;
}

fs::path RequireModelFolder(const fs::path& outDir) {
  const fs::path folder = outDir / kModelFolder;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(folder, error);
  if (fs::exists(status) && !fs::is_directory(status))
    throw DataError(Fault::MissingInput,
                    folder.string() + " is " +
                        (fs::is_symlink(status) ? "a link" : "not a folder") +
                        "; the model files are written only into a real folder: move it away",
                    {.file = folder.string()});
  return folder;
}

ImportReport ReadModelsFromVRtxt(const fs::path& dir, const AfterLine& afterLine,
                                 const fs::path& outDir) {
  const fs::path path = dir / "vr.txt";
  std::istringstream in = OpenListing(path);
  const fs::path folder = RequireModelFolder(outDir.empty() ? dir : outDir);
  ImportReport report;
  ListingReader reader(in);
  std::string line;
  bool haveFolder = false;
  while (reader.Next(line)) {
    if (afterLine) afterLine();
    if (!IsModelLine(line)) continue;
    const Parsed<ModelLine> parsed = ParseModelLine(line);
    if (!parsed.line) {
      NoteSkipped(report, reader.lineNumber(), parsed.problem);
      continue;
    }
    if (!haveFolder) {
      std::error_code error;
      fs::create_directories(folder, error);
      if (error)
        throw DataError(Fault::WriteFailed,
                        "cannot create the folder " + folder.string() + ": " + error.message());
      RequireModelFolder(folder.parent_path());  // what stands there now, made or found
      haveFolder = true;
    }
    const fs::path file = folder / parsed.line->fileName;
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) {
      ++report.kept;
      continue;
    }
    facetry::files::WriteFileAtomic(file, parsed.line->text + "\r\n");
    ++report.used;
  }
  report.lines = reader.lineNumber();
  return report;
}

}  // namespace TGP_ROM

namespace facetry {

bool IsRomOutputName(std::string_view name) {
  static constexpr std::string_view kFixed[] = {
      "tgp2_model.bin", "tgp2_data.bin",    "v60_data.bin", "tgp_model.bin",  // caches
      "tgp_data.bin",   "cache_record.txt",                                   // and their record
      "tgp_color.bin",  "tgp_palette.bin",                                    // Model 1 tables
  };
  if (std::find(std::begin(kFixed), std::end(kFixed), name) != std::end(kFixed)) return true;
  return name.starts_with("p") && name.ends_with(".txt") &&
         IsUpperHex(name.substr(1, name.size() - 5), 8, 64);
}

}  // namespace facetry
