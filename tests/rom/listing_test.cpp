/*
 * Feeds short listing texts, single lines and prepared folders to the TGP_ROM listing functions
 * and checks what comes out. It starts with how text is cut into lines and how marked lines are
 * recognised, goes on to the field rules of colour and model lines, and ends with whole imports.
 * There colour lines go into a table that is saved as tgp_color.bin, and model lines become text
 * files in the models folder. The import tests also check the counts in the returned report and
 * that a refused listing leaves its folder unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "base/data_error.h"
#include "rom/images.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::TempDir;

// Characters 7-21 of a colour line and 7-23 of a model line are never read; the last character
// is dropped, so these lines end in a space.
std::string ColourLine(const std::string& fields, const std::string& last = " ") {
  // The prefix is 21 characters long, so the fields begin at character 22. With an empty last, the
  // parser drops the final character of the fields instead of the space.
  return "ARI 02 0001F3A0 DW   " + fields + last;
}
// The prefix is 23 characters long, two more than for a colour line, so the fields begin at
// character 24.
std::string ModelLine(const std::string& fields, const std::string& last = " ") {
  return "ARI 01 0001F3A0 MODEL  " + fields + last;
}

// Collects what the reader returns and checks on the way that lineNumber() is the 1-based number
// of the line just read, which the reports of skipped lines depend on.
std::vector<std::string> Lines(const std::string& text) {
  std::istringstream in(text);
  TGP_ROM::ListingReader reader(in);
  std::vector<std::string> lines;
  std::string line;
  while (reader.Next(line)) {
    lines.push_back(line);
    EXPECT_EQ(reader.lineNumber(), static_cast<int64_t>(lines.size()));
  }
  return lines;
}

using Strings = std::vector<std::string>;

TEST(Listing, ALineEndsAtCrCrLfOrALoneLf) {
  // The last line counts although nothing ends it, while a final line end, as in the next case,
  // does not open another empty line.
  EXPECT_EQ(Lines("a\r\nb\rc\nd"), (Strings{"a", "b", "c", "d"}));
  EXPECT_EQ(Lines("a\r\n"), (Strings{"a"}));
  EXPECT_EQ(Lines("\r\n\r\n"), (Strings{"", ""}));
  // LF followed by CR is two line ends, unlike CR LF, so an empty line stands between a and b.
  // Likewise the CR after b ends that line and the CR LF after it ends an empty one.
  EXPECT_EQ(Lines("a\n\rb\r\r\n"), (Strings{"a", "", "b", ""}));
  EXPECT_EQ(Lines(""), Strings{});
}

TEST(Listing, OnlyTheExactMarkersAtTheStartCount) {
  const std::string fields = "40000, 0, 1234 ";
  EXPECT_TRUE(TGP_ROM::IsColorLine(ColourLine(fields)));
  EXPECT_TRUE(TGP_ROM::IsModelLine(ModelLine("Box, 100")));
  // The candidates differ from a real marker in case, by a leading space or in the number; the
  // last one is shorter than a marker, so the comparison must cope with a line that ends early.
  for (const std::string& line :
       {"ari 02 0001F3A0 DW    " + fields, " ARI 02 0001F3A0 DW   " + fields,
        "ARI 03 0001F3A0 DW    " + fields, std::string("Ari 01 0001F3A0 MODEL   Box, 100 "),
        std::string("ARI 0")}) {
    EXPECT_FALSE(TGP_ROM::IsColorLine(line)) << line;
    EXPECT_FALSE(TGP_ROM::IsModelLine(line)) << line;
  }
}

// The expected entry is field 1 plus field 2 less 0x40000, and value is field 3, all hexadecimal:
// FFFF and 3F001 add up to 4F000, which leaves entry F000.
struct ColourCase {
  std::string line;
  int32_t entry;  // -1: malformed
  uint16_t value;
};

class ColourLineTest : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourLineTest, Parses) {
  const ColourCase& c = GetParam();
  const auto parsed = TGP_ROM::ParseColorLine(c.line);
  // A refused line has to carry a problem text, since the import report quotes it. The return
  // keeps the checks below from reading a result that is not there.
  if (c.entry < 0) {
    EXPECT_FALSE(parsed.line) << c.line;
    EXPECT_FALSE(parsed.problem.empty());
    return;
  }
  ASSERT_TRUE(parsed.line) << parsed.problem;
  EXPECT_EQ(parsed.line->entry, c.entry);
  EXPECT_EQ(parsed.line->value, c.value);
}

// Valid entries run from 0 to 524287. BFF00 + FF - 40000 is 7FFFF, the last one; 3FFFF gives -1
// and C0000 gives 524288, one step outside at either end. Fields are separated by a comma and a
// space, so "40000,10" is a single field that is not hexadecimal. The sum must be formed in more
// than 32 bits: 80000000 + 80040000 would otherwise wrap to 40000 and pass as entry 0.
INSTANTIATE_TEST_SUITE_P(
    Lines, ColourLineTest,
    ::testing::Values(
        ColourCase{ColourLine("40000, 0, 1234"), 0, 0x1234},
        ColourCase{ColourLine("BFF00, ff, ffff"), 524287, 0xFFFF},
        ColourCase{ColourLine("40000, 7FFFF, 1"), 524287, 1},
        // Four digits are the positive number: 0xFFFF, not -1.
        ColourCase{ColourLine("FFFF, 3F001, 2"), 0xF000, 2},
        // Eight digits are a signed 32-bit number: -1 + 0x40001.
        ColourCase{ColourLine("FFFFFFFF, 40001, 5"), 0, 5},
        ColourCase{ColourLine("00040000, 0, 5"), 0, 5},
        // The line's last character is never part of field 2.
        ColourCase{ColourLine("40000, 0, 123", ""), 0, 0x12},
        // Fields after the third are ignored.
        ColourCase{ColourLine("40000, 2, 7, junk"), 2, 7},
        // A 40-character line: the field text is characters 22 to 39.
        ColourCase{"ARI 02" + std::string(15, '.') + "40010, 00000, 0ABC" + "x", 0x10, 0xABC},
        // Spaces are no hexadecimal digits.
        ColourCase{ColourLine("40010, 0, 0AB", "  "), -1, 0},
        // Malformed: too short, too few fields, not hexadecimal, five digits, outside.
        ColourCase{"ARI 02" + std::string(16, ' '), -1, 0},
        ColourCase{ColourLine("40000, 10"), -1, 0},
        ColourCase{ColourLine("40000, 10, 12G4"), -1, 0},
        ColourCase{ColourLine("40000, 10, "), -1, 0},
        ColourCase{ColourLine("0x40000, 10, 1"), -1, 0},
        ColourCase{ColourLine("40000, 10, 12345"), -1, 0},
        ColourCase{ColourLine("40000,10, 1"), -1, 0}, ColourCase{ColourLine("C0000, 0, 1"), -1, 0},
        ColourCase{ColourLine("3FFFF, 0, 1"), -1, 0},
        ColourCase{ColourLine("100000000, 0, 1"), -1, 0},
        // Two huge fields whose 32-bit sum would wrap back into the table.
        ColourCase{ColourLine("80000000, 80040000, 1"), -1, 0}));

// The file name is p, then field 2 in upper case, padded with zeros to at least eight characters,
// then .txt: 1a2b becomes p00001A2B.txt and ten digits stay ten. Fields after the second are
// ignored, so "a, b, c, 1" takes its name from b. The field becomes part of a path, which is why a
// slash or dots make the line malformed.
TEST(Listing, ModelLineNamesItsFileAfterField1) {
  struct Case {
    std::string line;
    std::string text, file;  // file "": malformed
  };
  const Case cases[] = {
      {ModelLine("Tree 3, 1a2b"), "Tree 3", "p00001A2B.txt"},
      {ModelLine("Tree, 0123456789"), "Tree", "p0123456789.txt"},
      {ModelLine("a, b, c, 1"), "a", "p0000000B.txt"},
      {ModelLine(", 12345678"), "", "p12345678.txt"},
      {ModelLine("Box, 100", ""), "Box", "p00000010.txt"},  // the last character is dropped
      {ModelLine("Lonely"), "", ""},
      {ModelLine("Escape, 12/34"), "", ""},
      {ModelLine("Up, .."), "", ""},
      {ModelLine("Empty, "), "", ""},
      {ModelLine("Long, " + std::string(65, 'A')), "", ""},
      {"ARI 01" + std::string(18, ' '), "", ""},
  };
  for (const Case& c : cases) {
    const auto parsed = TGP_ROM::ParseModelLine(c.line);
    // The empty file name marks a malformed line, not the empty text: ", 12345678" is valid and
    // has no text before its comma.
    if (c.file.empty()) {
      EXPECT_FALSE(parsed.line) << c.line;
      continue;
    }
    ASSERT_TRUE(parsed.line) << c.line << ": " << parsed.problem;
    EXPECT_EQ(parsed.line->text, c.text);
    EXPECT_EQ(parsed.line->fileName, c.file);
  }
}

TEST(Listing, ImportSetsNamedEntriesLaterLinesWinAndMalformedLinesAreCounted) {
  // 0x100000 bytes hold 524288 entries of 16 bits, so the last line's BFFFF - 40000 = 7FFFF is the
  // last entry of the table.
  facetry::Image table("TgpColor", 0x100000);
  table.SetWord16(9, 0x5555);
  const std::string listing = ColourLine("40000, 1, 1111") + "\r\n" +      // line 1
                              "; comment\r\n" +                            // line 2
                              ColourLine("40000, 1, 2222") + "\n" +        // line 3
                              ColourLine("40000, 2, XYZ") + "\r" +         // line 4: skipped
                              "ari 02 0001F3A0 DW    40000, 3, 3333 \r\n"  // line 5: not marked
                              + ColourLine("C0000, 0, 1") + "\r\n" +       // line 6: skipped
                              ModelLine("Box, 1") + "\r\n" +               // line 7: a model line
                              ColourLine("BFFFF, 0, BEEF");                // line 8
  std::istringstream in(listing);
  int64_t linesSeen = 0;
  // The callback runs once per line read, including comments and skipped lines, so it counts 8
  // here like report.lines.
  const TGP_ROM::ImportReport report = TGP_ROM::ImportColors(in, table, [&] { ++linesSeen; });
  EXPECT_EQ(linesSeen, 8);
  EXPECT_EQ(table.Word16(1), 0x2222);
  EXPECT_EQ(table.Word16(2), 0);
  EXPECT_EQ(table.Word16(3), 0);
  EXPECT_EQ(table.Word16(9), 0x5555);  // named by no line: kept
  EXPECT_EQ(table.Word16(524287), 0xBEEF);
  EXPECT_EQ(report.lines, 8);
  EXPECT_EQ(report.used, 3);
  EXPECT_EQ(report.skipped, 2);
  EXPECT_EQ(report.firstSkipped, (std::vector<int64_t>{4, 6}));
  const std::string described = report.DescribeSkipped("colour");
  EXPECT_NE(described.find("skipped 2 malformed colour lines (lines 4, 6)"), std::string::npos)
      << described;
  EXPECT_NE(described.find("XYZ"), std::string::npos) << described;
  EXPECT_EQ(TGP_ROM::ImportReport{}.DescribeSkipped("colour"), "");
}

TEST(Listing, ColourImportWritesTheWholeTableEvenWithoutColourLines) {
  TempDir dir;
  facetry::files::WriteFileAtomic(dir / "vr.txt", std::string_view("; nothing here\r\n"));
  // An older cache of another length is replaced, not overwritten in place.
  facetry::files::WriteFileAtomic(dir / "tgp_color.bin", std::string(0x100010, '\x01'));
  TGP_ROM::Images images;
  // A non-zero entry set beforehand shows that the file is written from the image as it stands and
  // not from a cleared table.
  images.TgpColor.SetWord16(7, 0x0707);
  const auto report = TGP_ROM::ReadColorsFromVRtxt(dir.path(), images);
  EXPECT_EQ(report.used, 0);
  const std::vector<uint8_t> written = facetry::files::ReadWholeFile(dir / "tgp_color.bin");
  EXPECT_EQ(written.size(), 1048576u);
  EXPECT_TRUE(written == images.TgpColor.bytes);
}

// Missing, or something that is not a listing at all: a FIFO (reading would wait for a writer
// for ever), a device (/dev/zero never ends a line) or a file far too large. Each is refused at
// once, naming vr.txt, before anything is written.
TEST(Listing, AListingThatIsMissingOrNoRegularFileIsAnErrorBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"missing", [](const fs::path&) {}, 2, ""},
      {"FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, 2, "a FIFO"},
      {"device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, 2,
       "a character device"},
      {"too large",
       [](const fs::path& f) {
         // Creates the file empty and then only sets its length, one byte above the 64 MiB limit,
         // so the test need not write that much data.
         std::ofstream{f};
         fs::resize_file(f, (64 << 20) + 1);
       },
       3, "more than the 67108864"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    c.make(dir / "vr.txt");
    // Taken after make has run, so vr.txt itself belongs to the expected content and a file added
    // by the calls below would be noticed.
    const std::set<fs::path> before(fs::directory_iterator(dir.path()), {});
    TGP_ROM::Images images;
    // All three entry points run on the same folder and have to refuse the listing by themselves;
    // the import functions may not rely on RequireListing having been called first.
    for (const auto& run : std::vector<std::function<void()>>{
             [&] { TGP_ROM::RequireListing(dir.path()); },
             [&] { TGP_ROM::ReadColorsFromVRtxt(dir.path(), images); },
             [&] { TGP_ROM::ReadModelsFromVRtxt(dir.path()); }}) {
      try {
        run();
        ADD_FAILURE() << c.name << ": no error";
      } catch (const facetry::DataError& e) {
        // A listing that is missing or of the wrong kind gives exit code 2, as an input that is
        // not there; one that is too large gives 3.
        EXPECT_EQ(e.exitCode(), c.exitCode) << c.name;
        EXPECT_NE(std::string(e.what()).find("listing " + (dir / "vr.txt").string()),
                  std::string::npos)
            << e.what();
        EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      }
    }
    EXPECT_EQ(std::set<fs::path>(fs::directory_iterator(dir.path()), {}), before) << c.name;
  }
}

TEST(Listing, ModelFilesAreWrittenOnceIntoACreatedFolderAndNeverRewritten) {
  TempDir dir;
  const std::string listing = ModelLine("Tree 3, 1a2b") + "\r\n" + ModelLine("Box, 0123456789") +
                              "\n" + ModelLine("Again, 1A2B") + "\r\n" + ModelLine("Lonely") +
                              "\r\n" + ColourLine("40000, 0, 1") + "\r\n";
  facetry::files::WriteFileAtomic(dir / "vr.txt", listing);
  auto report = TGP_ROM::ReadModelsFromVRtxt(dir.path());
  EXPECT_EQ(report.used, 2);
  EXPECT_EQ(report.kept, 1);
  EXPECT_EQ(report.skipped, 1);
  EXPECT_EQ(report.firstSkipped, (std::vector<int64_t>{4}));
  EXPECT_EQ(ReadText(dir / "models" / "p00001A2B.txt"), "Tree 3\r\n");
  EXPECT_EQ(ReadText(dir / "models" / "p0123456789.txt"), "Box\r\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "models"), fs::directory_iterator()), 2);

  // Changed content and an unchanged time are two separate proofs: "mine" would be lost if the
  // file were written again, and the other file's time would move even if the same bytes were
  // written. The three valid model lines now all count as kept.
  facetry::files::WriteFileAtomic(dir / "models" / "p00001A2B.txt", std::string_view("mine"));
  const auto before = fs::last_write_time(dir / "models" / "p0123456789.txt");
  report = TGP_ROM::ReadModelsFromVRtxt(dir.path());
  EXPECT_EQ(report.used, 0);
  EXPECT_EQ(report.kept, 3);
  EXPECT_EQ(ReadText(dir / "models" / "p00001A2B.txt"), "mine");
  EXPECT_EQ(fs::last_write_time(dir / "models" / "p0123456789.txt"), before);
}

}  // namespace
