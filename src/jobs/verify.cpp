/*
 * Compares the ROM sets, tables and texture sheets in the data folder with what the export
 * expects, and reports the outcome as text or JSON. Verify gathers everything into one
 * VerifyReport: first the chips of each set, then the tables those sets name, then the sheets. The
 * printers and exitCode only read that finished report, so the text, the JSON and the process's
 * exit code agree. The order inside Verify matters, because a set's check already adds supplied
 * table files to the report, and the last step turns missing files into ones that are not counted
 * as faults.
 */
#include <algorithm>
#include <cstdio>
#include <iostream>

#include "base/data_error.h"
#include "base/format.h"
#include "jobs/jobs.h"
#include "jobs/session.h"
#include "rom/sets.h"
#include "sys/files.h"
#include "texture/extraction.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

// Always eight lower-case digits, padded with zeros: 0x1a2b gives "00001a2b". The ninth char holds
// the terminating zero.
std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// The words of the JSON's "form" field, so changing one changes the output format. With no default
// in the switch, a compiler can warn when a form is added without a word here.
const char* FormName(SetForm form) {
  switch (form) {
    case SetForm::Folder:
      return "folder";
    case SetForm::Zip:
      return "zip";
    case SetForm::SevenZip:
      return "7z";
    case SetForm::None:
      break;
  }
  return "none";
}

// The words of the JSON's "status" field; the text report has its own wording in ChipStatusLine.
// The empty string is reached only by a value outside the enumeration.
const char* StatusName(ChipStatus status) {
  switch (status) {
    case ChipStatus::Good:
      return "good";
    case ChipStatus::Renamed:
      return "renamed";
    case ChipStatus::WrongCrc:
      return "wrong_crc32";
    case ChipStatus::WrongLength:
      return "wrong_length";
    case ChipStatus::Missing:
      return "not_found";
    case ChipStatus::Unreadable:
      return "unreadable";
  }
  return "";
}

// "not_there" appears only after Verify has found none of the running game's inputs; until then
// such a file is "missing".
const char* StatusName(FileStatus status) {
  switch (status) {
    case FileStatus::Good:
      return "good";
    case FileStatus::Missing:
      return "missing";
    case FileStatus::Bad:
      return "bad";
    case FileStatus::NotThere:
      return "not_there";
  }
  return "";
}

// A negative length stands for one that could not be told, and must not be printed as a number of
// bytes.
std::string Length(int64_t length) {
  return length < 0 ? "unknown" : std::to_string(length);
}

// The text report's wording of a chip's status, without the place it was found in, which ChipLine
// adds. The "(as ...)" part is used by the two wrong cases only, as a renamed chip names its file
// in the sentence itself.
std::string ChipStatusLine(const ChipVerdict& v) {
  const std::string as = v.foundAs.empty() ? "" : " (as " + v.foundAs + ")";
  switch (v.status) {
    case ChipStatus::Good:
      return "good";
    case ChipStatus::Renamed:
      return "good, found under another name: " + v.foundAs;
    case ChipStatus::WrongCrc:
      // A checksum that was not recorded prints as 00000000 here, while the JSON leaves its field
      // out.
      return "wrong checksum" + as + ": expected CRC32 " + Hex8(v.expectedCrc.value_or(0)) +
             ", found " + Hex8(v.foundCrc.value_or(0));
    case ChipStatus::WrongLength:
      return "wrong length" + as + ": expected " + std::to_string(v.expectedLength) +
             " bytes, found " + Length(v.foundLength);
    case ChipStatus::Missing:
      // VerifySet fills standIn, and only for missing chips.
      return v.standIn.empty() ? "not found" : "not found; " + v.standIn + " stands in for it";
    case ChipStatus::Unreadable:
      return "unreadable: " + v.problem;
  }
  return "";
}

std::string ChipLine(const ChipVerdict& v) {
  const std::string in = v.foundIn.empty() ? "" : " (in " + v.foundIn + ")";
  return ChipStatusLine(v) + in;
}

std::string FileLine(const FileVerdict& v) {
  // A good file is told apart by its fields: a width above 0 means a sheet, described by its
  // texels; a non-empty standsFor means a file supplied in place of an image's chips; anything
  // else is a plain table, described by its bytes.
  switch (v.status) {
    case FileStatus::Good:
      return v.width > 0 ? "good (" + std::to_string(v.width) + " x " + std::to_string(v.height) +
                               " texels)"
             : v.standsFor.empty() ? "good (" + std::to_string(v.foundLength) + " bytes)"
                                   : "good (" + std::to_string(v.foundLength) +
                                         " bytes), read in place of the " + v.standsFor + " chips";
    case FileStatus::Missing:
      return "missing";
    case FileStatus::NotThere:
      return "not there: a running game writes it, no ROM set holds it";
    case FileStatus::Bad:
      // CheckTable gives no problem text, so an empty one means the size differed. CheckSheet
      // passes on the message of the error it caught.
      return v.problem.empty() ? "wrong size: expected " + std::to_string(v.expectedLength) +
                                     " bytes, found " + std::to_string(v.foundLength)
                               : "bad: " + v.problem;
  }
  return "";
}

// Compares the size only; the contents are not looked at. For a table of 4096 bytes, a file of
// 4095 is Bad, while a negative size leaves the verdict at Missing.
FileVerdict CheckTable(const fs::path& dir, const ImageTable& table) {
  FileVerdict v{table.file, FileStatus::Missing, int64_t(table.size)};
  v.foundLength = files::FileSize(dir / table.file);
  if (v.foundLength >= 0)
    v.status = v.foundLength == v.expectedLength ? FileStatus::Good : FileStatus::Bad;
  return v;
}

// Lets InspectSheet judge the file and turns its DataError into a verdict, so that one bad sheet
// does not end the check of the others. An exception of another type still passes through.
FileVerdict CheckSheet(const fs::path& dir, const char* name) {
  FileVerdict v{name};
  try {
    const TextureCache::SheetSize size = TextureCache::InspectSheet(dir / name);
    v.status = FileStatus::Good;
    v.width = size.width;
    v.height = size.height;
  } catch (const DataError& error) {
    v.status = error.fault() == Fault::MissingInput ? FileStatus::Missing : FileStatus::Bad;
    if (v.status == FileStatus::Bad) v.problem = error.what();
  }
  // Taken after the inspection whatever its outcome, so a bad sheet's length is reported too.
  v.foundLength = files::FileSize(dir / name);
  return v;
}

}  // namespace

namespace {

// One object of the "tables" and "sheets" arrays. "length" is written even when negative, as for a
// file that is absent; the optional fields are left out when they have nothing to say.
std::string FileJson(const FileVerdict& v) {
  std::string json = "{\"file\": " + JsonString(v.file) +
                     ", \"status\": " + JsonString(StatusName(v.status)) +
                     ", \"length\": " + std::to_string(v.foundLength);
  if (v.expectedLength >= 0) json += ", \"expected_length\": " + std::to_string(v.expectedLength);
  if (v.width > 0)
    json += ", \"width\": " + std::to_string(v.width) + ", \"height\": " + std::to_string(v.height);
  if (!v.problem.empty()) json += ", \"problem\": " + JsonString(v.problem);
  if (!v.standsFor.empty()) json += ", \"stands_for\": " + JsonString(v.standsFor);
  return json + "}";
}

}  // namespace

int SetVerdict::good() const {
  int count = 0;
  for (const ChipVerdict& chip : chips) count += chip.good();
  return count;
}

// True when no chip is good and at least one has a wrong checksum. Two wrong checksums and a
// missing chip give true; a set whose chips are all missing gives false, since nothing was there
// to compare.
bool SetVerdict::NoKnownDump() const {
  bool checked = false;
  for (const ChipVerdict& chip : chips) {
    if (chip.good()) return false;
    checked |= chip.status == ChipStatus::WrongCrc;
  }
  return checked;
}

int VerifyReport::exitCode() const {
  bool missing = false, bad = false;
  for (const SetVerdict& set : sets)
    for (const ChipVerdict& chip : set.chips) {
      missing |= chip.status == ChipStatus::Missing && chip.standIn.empty();
      bad |= chip.status == ChipStatus::WrongCrc || chip.status == ChipStatus::WrongLength ||
             chip.status == ChipStatus::Unreadable;
    }
  for (const auto* files : {&tables, &sheets})
    for (const FileVerdict& file : *files) {
      missing |= file.status == FileStatus::Missing;
      bad |= file.status == FileStatus::Bad;
    }
  return bad       ? static_cast<int>(Fault::BadData)
         : missing ? static_cast<int>(Fault::MissingInput)
                   : 0;
}

namespace {

// The sets named, or vr and daytona and every clone whose own folder or archive is there.
std::vector<const SetTable*> SetsToCheck(const fs::path& dir, const fs::path& roms,
                                         const std::vector<std::string>& names) {
  // Named sets keep the order given; a name given twice is checked once, and one without a table
  // is passed over.
  std::vector<const SetTable*> sets;
  for (const std::string& name : names)
    if (const SetTable* set = FindSetTable(name);
        set && std::find(sets.begin(), sets.end(), set) == sets.end())
      sets.push_back(set);
  if (!names.empty()) return sets;
  // A set without a parent is listed even when nothing of it is found, so that the report can say
  // so. A clone is listed only for files of its own.
  for (const SetTable* set : AllSets())
    if (!set->parent || FindRomSet(dir, roms, set->name, nullptr).found()) sets.push_back(set);
  return sets;
}

// Besides returning the set's verdict, it appends to the report's tables each file supplied in
// place of an image's chips.
SetVerdict VerifySet(const fs::path& dir, const fs::path& roms, const SetTable& table,
                     VerifyReport& report) {
  std::vector<std::string> notRead;
  // Must come before the verdict is built, since it fills notRead, which is then moved into it.
  const RomSet set = FindSet(dir, roms, table, nullptr, &notRead);
  SetVerdict verdict{table.name, set.form(), set.Describe(), std::move(notRead), {}};
  verdict.parent = table.parent ? table.parent->name : "";
  verdict.found = set.found();
  verdict.chips = VerifyChips(set, table.AllRows());
  // The verdicts are in image order; a supplied file stands in for its image's missing chips.
  size_t first = 0;
  for (const ImageTable& image : table.images) {
    // The image's chips are the verdicts from first up to first + count. With images of 4 and 2
    // chips, the second covers verdicts 4 and 5.
    const size_t count = static_cast<size_t>(CountChips(image.rows));
    if (SuppliedTable(image, dir)) {
      for (size_t k = first; k < first + count; ++k)
        if (verdict.chips[k].status == ChipStatus::Missing) verdict.chips[k].standIn = image.file;
      report.tables.push_back(CheckTable(dir, image));
      report.tables.back().standsFor = image.image;
    }
    // Advances for images without a supplied file too; otherwise the next image would mark
    // another's chips.
    first += count;
  }
  return verdict;
}

}  // namespace

VerifyReport Verify(const fs::path& dir, const fs::path& roms,
                    const std::vector<std::string>& names) {
  VerifyReport report;
  const std::vector<const SetTable*> sets = SetsToCheck(dir, roms, names);
  for (const SetTable* table : sets) report.sets.push_back(VerifySet(dir, roms, *table, report));
  // The tables and sheets belong to the Model 2 sets: each is checked once.
  bool model2 = false;
  for (const SetTable* set : sets)
    for (const ImageTable& table : set->images) {
      if (table.source != ImageSource::Table) continue;
      model2 = true;
      // Sets can name the same table file, and VerifySet may have listed it already, so the file
      // name decides whether it is added.
      if (std::none_of(report.tables.begin(), report.tables.end(),
                       [&](const FileVerdict& v) { return v.file == table.file; }))
        report.tables.push_back(CheckTable(dir, table));
    }
  // With no table among the sets checked, the sheets are not looked at and their list stays empty.
  if (!model2) return report;
  for (int index = 0; index < TextureCache::kSheetCount; ++index)
    report.sheets.push_back(CheckSheet(dir, TextureCache::SheetFileName(index)));
  // A set alone is complete: without every file a running game writes, the models are exported
  // untextured.
  if (NoModel2GameInputs(dir)) {
    // Runs once both lists are full. Only Missing changes, so a supplied file of the wrong size
    // stays Bad and still sets the exit code; eight absent sheets alone no longer do.
    for (auto* files : {&report.tables, &report.sheets})
      for (FileVerdict& file : *files)
        if (file.status == FileStatus::Missing) file.status = FileStatus::NotThere;
  }
  return report;
}

void PrintReport(const VerifyReport& report, std::ostream& out) {
  for (const SetVerdict& set : report.sets) {
    const std::string none = "no " + set.name + "/, " + set.name + ".zip or " + set.name + ".7z";
    // Three cases: nothing found even in a parent; found, but with no folder or archive of its
    // own, so its chips come from the parent; or found under its own name.
    if (!set.found)
      out << set.name << ": not found (" << none
          << (set.parent.empty() ? "" : ", nor its parent " + set.parent + "'s") << ")\n";
    else if (set.form == SetForm::None)
      out << set.name << ": " << none << "; its chips are looked for in its parent " << set.parent
          << "'s " << set.source << "\n";
    else
      out << set.name << ": " << set.source << "\n";
    for (const std::string& other : set.notRead) out << "  also there, not read: " << other << "\n";
    for (const ChipVerdict& chip : set.chips)
      out << "  " << chip.chip << ": " << ChipLine(chip) << "\n";
    out << set.name << ": " << set.good() << " of " << set.chips.size() << " chips good\n";
    if (set.NoKnownDump())
      out << set.name << ": no chip matches a known dump: a set made by `facetry demo`, or "
          << "another revision\n";
  }
  out << "tables:\n";
  for (const FileVerdict& table : report.tables)
    out << "  " << table.file << ": " << FileLine(table) << "\n";
  out << "sheets:\n";
  for (const FileVerdict& sheet : report.sheets)
    out << "  " << sheet.file << ": " << FileLine(sheet) << "\n";
}

// Written by hand, so each element after the first puts the comma before itself. A source or
// parent that is absent is a bare null, not an empty string.
void PrintJson(const VerifyReport& report, std::ostream& out) {
  out << "{\n  \"sets\": [";
  for (size_t s = 0; s < report.sets.size(); ++s) {
    const SetVerdict& set = report.sets[s];
    out << (s ? "," : "") << "\n    {\"set\": " << JsonString(set.name)
        << ", \"form\": " << JsonString(FormName(set.form))
        << ", \"source\": " << (!set.found ? "null" : JsonString(set.source))
        << ", \"parent\": " << (set.parent.empty() ? "null" : JsonString(set.parent))
        << ", \"not_read\": [";
    for (size_t k = 0; k < set.notRead.size(); ++k)
      out << (k ? ", " : "") << JsonString(set.notRead[k]);
    out << "], \"good\": " << set.good() << ", \"chips_total\": " << set.chips.size()
        << ", \"chips\": [";
    for (size_t c = 0; c < set.chips.size(); ++c) {
      const ChipVerdict& v = set.chips[c];
      out << (c ? "," : "") << "\n      {\"chip\": " << JsonString(v.chip)
          << ", \"status\": " << JsonString(StatusName(v.status))
          << ", \"expected_length\": " << v.expectedLength << ", \"length\": " << v.foundLength;
      // Checksums are strings of eight hex digits, and a field is left out when its value is not
      // known.
      if (v.expectedCrc) out << ", \"expected_crc32\": " << JsonString(Hex8(*v.expectedCrc));
      if (v.foundCrc) out << ", \"crc32\": " << JsonString(Hex8(*v.foundCrc));
      if (!v.foundAs.empty()) out << ", \"found_as\": " << JsonString(v.foundAs);
      if (!v.problem.empty()) out << ", \"problem\": " << JsonString(v.problem);
      if (!v.standIn.empty()) out << ", \"stand_in\": " << JsonString(v.standIn);
      if (!v.foundIn.empty()) out << ", \"found_in\": " << JsonString(v.foundIn);
      out << "}";
    }
    out << "\n    ]}";
  }
  out << "\n  ],\n  \"tables\": [";
  for (size_t t = 0; t < report.tables.size(); ++t)
    out << (t ? "," : "") << "\n    " << FileJson(report.tables[t]);
  out << "\n  ],\n  \"sheets\": [";
  for (size_t t = 0; t < report.sheets.size(); ++t)
    out << (t ? "," : "") << "\n    " << FileJson(report.sheets[t]);
  // The same number RunVerify returns, worked out from the same report.
  out << "\n  ],\n  \"exit_code\": " << report.exitCode() << "\n}\n";
}

int RunVerify(const VerifyOptions& options, std::ostream& out) {
  std::error_code error;
  const Folders& folders = options.folders;
  // With the error code passed in, a path that cannot be examined gives false instead of throwing
  // a filesystem error, and ends as MissingInput like an absent folder.
  if (!fs::is_directory(folders.data, error))
    throw DataError(Fault::MissingInput,
                    "data folder " + folders.data.string() + " does not exist");
  const VerifyReport report = Verify(folders.data, folders.roms, options.sets);
  // Goes to the error stream rather than to out, which would otherwise no longer be valid JSON.
  if (NoModel2GameInputs(folders.data)) std::cerr << "notice: " << kUntexturedNotice << "\n";
  if (options.json)
    PrintJson(report, out);
  else
    PrintReport(report, out);
  return report.exitCode();
}

}  // namespace facetry::app
