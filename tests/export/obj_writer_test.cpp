/*
 * Checks what exporting one 3D object to OBJ and MTL produces: number text, file names, exact
 * bytes, and what is left on disk after an empty, abandoned or failed export. The fixture ties the
 * parts together: a sink turns quads and triangles into vertices and materials in the exporter's
 * pools, and EndObject writes those pools as a pair of files in exporter.dir. An export runs as
 * BeginObject, then primitives through the sink, then EndObject or AbandonObject. Two tests also
 * load the result with the assimp command and skip that part when it is not installed. The last
 * test needs no fixture and checks which file names count as a run's output.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <regex>
#include <string>

#include "base/data_error.h"
#include "base/format.h"
#include "commit/output_folder.h"
#include "export/gltf_writer.h"
#include "export/object_files.h"
#include "jobs/jobs.h"
#include "rom/cache_record.h"
#include "scene/sink.h"
#include "test_support.h"
#include "texture/extraction.h"
#include "texture/texture_cache.h"

using facetry::app::IsOutputName;

namespace {

namespace fs = std::filesystem;
using namespace modOBJ;
using testing_support::ReadText;
using testing_support::TempDir;

// The leading zero matters: names built from this address show that the hex is padded to eight
// digits.
constexpr int32_t kAddress = 0x0283FBB4;

struct FloatCase {
  float value;
  const char* text;
};
// The rows sit on the edges of the format. 0.0001 stays fixed while 0.00001 becomes 1E-05, and
// 9999999 stays fixed while 10000000 becomes 1E+07. 12345678 has eight digits, so it is rounded to
// seven as 1.234568E+07. Negative zero must lose its sign, which the writer tests rely on when
// they expect a plain 0 for a negated zero coordinate.
const FloatCase kFloatCases[] = {
    {0.5f, "0.5"},
    {1.0f / 3.0f, "0.3333333"},
    {128.0f / 255.0f, "0.5019608"},
    {0.0001f, "0.0001"},
    {0.00001f, "1E-05"},
    {12345678.0f, "1.234568E+07"},
    {1.0f, "1"},
    {-25.0f, "-25"},
    {-9999999.0f, "-9999999"},
    {-10000000.0f, "-1E+07"},
    {-0.0f, "0"},
    {0.0f, "0"},
    {-2.25f, "-2.25"},
    {0.1f, "0.1"},
    {1234567.0f, "1234567"},
    {9999999.0f, "9999999"},
    {10000000.0f, "1E+07"},
    {-0.00012345678f, "-0.0001234568"},
    {3.4028235e38f, "3.402823E+38"},
    {1e-45f, "1.401298E-45"},
    {1e-30f, "1E-30"},
};

// Shared by two tests so that the same table is checked under the default locale and under one
// with a decimal comma. The expected text is added to each failure to show which row broke.
void ExpectFloatCases() {
  for (const FloatCase& c : kFloatCases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.text;
}

TEST(FormatFloatTest, SevenSignificantDigitsWithUpperCaseExponent) {
  ExpectFloatCases();
  EXPECT_EQ(FormatFloat(std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_EQ(FormatFloat(-std::numeric_limits<float>::infinity()), "-inf");
  // AppendFloat must add to the end of the string and keep what is already there.
  std::string out = "v ";
  AppendFloat(out, 0.25f);
  EXPECT_EQ(out, "v 0.25");
}

TEST(FormatFloatTest, DecimalPointWhateverTheLocale) {
  // A null name only queries the locale. The result is copied because later setlocale calls may
  // overwrite the buffer it points to.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  bool comma = false;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
    // setlocale returns null for a locale that is not installed and then changes nothing, so the
    // loop moves on to the next name. The decimal point is checked too, since the locale's name
    // alone does not prove that it uses a comma.
    if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
      comma = true;
      break;
    }
  }
  if (!comma) {
    // The loop may have switched to a locale without a comma, so the old one is restored on this
    // path as well. The locale is process-wide and would otherwise carry over into later tests.
    std::setlocale(LC_ALL, previous.c_str());
    GTEST_SKIP() << "no locale with a decimal comma is installed";
  }
  ExpectFloatCases();
  std::setlocale(LC_ALL, previous.c_str());
}

TEST(ObjFileNameTest, AddressAsEightHexDigits) {
  EXPECT_EQ(ObjFileName("daytona", kAddress), "obj_daytona_0283FBB4.obj");
  EXPECT_EQ(MtlFileName("daytona", kAddress), "obj_daytona_0283FBB4.mtl");
  // Ten is padded to 0000000A, and minus two appears as its 32-bit two's complement pattern,
  // FFFFFFFE, with no minus sign.
  EXPECT_EQ(ObjFileName("vr", 10), "obj_vr_0000000A.obj");
  EXPECT_EQ(MtlFileName("vr", -2), "obj_vr_FFFFFFFE.mtl");
}

// An exporter in a fresh folder with a sink feeding its pools.
class ObjWriterTest : public ::testing::Test {
 protected:
  ObjWriterTest() {
    exporter.dir = dir.path();
    exporter.GameName = "daytona";
  }
  fs::path ObjPath() const { return dir / ObjFileName("daytona", kAddress); }
  fs::path MtlPath() const { return dir / MtlFileName("daytona", kAddress); }
  // A unit quad at x0 in z = 0 with uv = position.
  void Quad(float x0, uint8_t grey, uint8_t A, int32_t tx) {
    sink.cQuad(x0, 0, 0, x0 + 1, 0, 0, x0 + 1, 1, 0, x0, 1, 0, grey, grey, grey, A, x0, 0, x0 + 1,
               0, x0 + 1, 1, x0, 1, tx);
  }
  // Counts the direct entries of the folder, subfolders included, without descending into them.
  // Tests use it to show that no temporary file stays behind.
  size_t FilesInDir() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), {}));
  }
  // A quad exported to files that cannot be written: a write failure that says `said`.
  void ExpectQuadWriteFails(const std::string& said) {
    BeginObject(exporter);
    Quad(0, 10, 255, 0);
    // The failure has to come out of EndObject as a DataError. BeginObject and the quad run
    // outside the try, so an exception from them fails the test instead of being taken for the
    // expected one.
    try {
      EndObject(exporter, kAddress);
      FAIL() << "no error";
    } catch (const facetry::DataError& e) {
      EXPECT_EQ(e.fault(), facetry::Fault::WriteFailed);
      EXPECT_NE(std::string(e.what()).find(said), std::string::npos) << e.what();
    }
  }

  TempDir dir;
  Exporter exporter;
  Render::Buckets buckets;
  TextureCache::Cache cache;
  // Must stay the last member: it is built from buckets, cache and exporter.pools, so those have
  // to be constructed first and destroyed after it.
  Render::PolygonSink sink{buckets, cache, &exporter.pools};
};

TEST_F(ObjWriterTest, QuadThenTriangleByteForByte) {
  testing_support::WriteBytes(dir / "T_00004000.png", {0x89, 'P', 'N', 'G'});
  BeginObject(exporter);
  sink.cQuad(1, 2, 3, 0, 2, 3, 0, 0, 3, 1, 0, 3, 128, 128, 128, 255, 0.25f, 0.5f, 0, 0, 1, 0, 1, 1,
             0x4000);
  // The first two corners repeat the quad's fourth and third corners in both position and uv, so
  // they reuse vertices 4 and 3. Only the third corner is new, which gives five vertices instead
  // of seven.
  sink.cTri(1, 0, 3, 0, 0, 3, 0.5f, -1, 3, 128, 128, 128, 255, 1, 1, 1, 0, 0.5f, 0.5f, 0x4000);
  EndObject(exporter, kAddress);

  const std::string header = "# created with Facetry v" + facetry::VersionText() + "\r\n";
  // Three changes from the input show here. X is negated (1 becomes -1), the second uv coordinate
  // is negated (0.5 becomes -0.5), and the corners of each face are listed in reverse, 4 3 2 1.
  // Mirroring one axis flips the winding, and the reversal restores it.
  EXPECT_EQ(ReadText(ObjPath()), header +
                                     "mtllib obj_daytona_0283FBB4.mtl\r\n"
                                     "o daytona_0283FBB4\r\n"
                                     "v -1 2 3\r\n"
                                     "v 0 2 3\r\n"
                                     "v 0 0 3\r\n"
                                     "v -1 0 3\r\n"
                                     "v -0.5 -1 3\r\n"
                                     "vt 0.25 -0.5\r\n"
                                     "vt 0 0\r\n"
                                     "vt 1 0\r\n"
                                     "vt 1 -1\r\n"
                                     "vt 0.5 -0.5\r\n"
                                     "s off\r\n"
                                     "# we should have 2 faces\r\n"
                                     "g G00000001\r\n"
                                     "usemtl MI_00004000_FF808080\r\n"
                                     "f 4/4 3/3 2/2 1/1\r\n"
                                     "f 5/5 3/3 4/4\r\n");
  // The MTL is expected to hold an absolute path, so the temp folder is normalised here in the
  // same form before comparing.
  const std::string folder = fs::absolute(dir.path()).lexically_normal().string();
  // The material name carries the texture address, then alpha and colour as hex: alpha 255 and
  // grey 128 give FF808080. Kd is 128 / 255 = 0.5019608, and d is 255 / 255 = 1.
  EXPECT_EQ(ReadText(MtlPath()), header +
                                     "newmtl MI_00004000_FF808080\r\n"
                                     "Kd 0.5019608 0.5019608 0.5019608\r\n"
                                     "Ke 0.5019608 0.5019608 0.5019608\r\n"
                                     "map_Kd " +
                                     folder +
                                     "/T_00004000.png\r\n"
                                     "d 1\r\n"
                                     "Ns 0\r\n"
                                     "illum 1\r\n");
  // The OBJ, the MTL and the PNG placed above; a leftover temporary file would make it four.
  EXPECT_EQ(FilesInDir(), 3u);
}

TEST_F(ObjWriterTest, GroupsInMaterialOrderWithNamesFromTheirChannels) {
  exporter.SheetSet = 1;
  BeginObject(exporter);
  // Each grey level makes a separate material, so these fill numbers 1 to 15. The next one is 16,
  // whose group name ends in 10 and shows that groups are numbered in hex.
  for (int m = 1; m <= 15; ++m) Quad(0, static_cast<uint8_t>(m), 255, 0);
  Quad(1, 128, 128, 0x0A2C6410);  // material 16
  Quad(2, 1, 255, 0);             // material 1 again, after 16
  EndObject(exporter, kAddress);

  const std::string obj = ReadText(ObjPath());
  const std::string mtl = ReadText(MtlPath());
  // With SheetSet 1 the textured material gets the prefix 1- before its address, while untextured
  // ones keep plain zeros, as in MI_00000000_FF010101 below. Alpha 128 gives the leading 80 in the
  // name and the d value of 0.5019608.
  EXPECT_NE(obj.find("usemtl MI_1-0A2C6410_80808080\r\n"), std::string::npos);
  EXPECT_NE(mtl.find("newmtl MI_1-0A2C6410_80808080\r\n"), std::string::npos);
  EXPECT_NE(mtl.find("\r\nd 0.5019608\r\n"), std::string::npos);
  // The quad added after material 16 must join the first quad in group 1, so that group counts two
  // faces. A quad counts as one face here.
  EXPECT_NE(obj.find("# we should have 2 faces\r\ng G00000001\r\nusemtl MI_00000000_FF010101\r\n"),
            std::string::npos);
  // Material 16 has a texture address, but no PNG lies in the folder, so no map_Kd line is
  // expected even for it.
  EXPECT_EQ(mtl.find("map_Kd"), std::string::npos);
  // Groups come in ascending material order, the same order as the newmtl entries.
  std::string groups, expectedGroups, usemtls, newmtls;
  // The group pattern needs usemtl on the line straight after g, so a group without its material
  // line would be missing from the lists and fail the comparison.
  const std::regex group("g (G[0-9A-F]{8})\r\nusemtl (\\S+)\r\n"), newmtl("newmtl (\\S+)\r\n");
  for (std::sregex_iterator i(obj.begin(), obj.end(), group), end; i != end; ++i) {
    groups += (*i)[1].str() + " ";
    usemtls += (*i)[2].str() + " ";
  }
  for (std::sregex_iterator i(mtl.begin(), mtl.end(), newmtl), end; i != end; ++i)
    newmtls += (*i)[1].str() + " ";
  for (const char* name : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "0A", "0B", "0C",
                           "0D", "0E", "0F", "10"})
    expectedGroups += std::string("G000000") + name + " ";
  EXPECT_EQ(groups, expectedGroups);
  // Equal strings mean the same names in the same order, so each group refers to a material the
  // MTL defines and no name is defined twice or left over.
  EXPECT_EQ(usemtls, newmtls);
}

TEST_F(ObjWriterTest, EmptyObjectLeavesNeitherFile) {
  // Stale files from an earlier export must go when the object turns out empty, or they would pass
  // for its current content.
  testing_support::WriteBytes(ObjPath(), {'o', 'l', 'd'});
  testing_support::WriteBytes(MtlPath(), {'o', 'l', 'd'});
  BeginObject(exporter);
  EndObject(exporter, kAddress);
  EXPECT_FALSE(fs::exists(ObjPath()));
  EXPECT_FALSE(fs::exists(MtlPath()));
  // The second empty export finds nothing to delete, and that must not be an error.
  BeginObject(exporter);
  EndObject(exporter, kAddress);
  EXPECT_EQ(FilesInDir(), 0u);
}

TEST_F(ObjWriterTest, AbandonedObjectLeavesEarlierFilesAsTheyWere) {
  BeginObject(exporter);
  Quad(0, 10, 255, 0);
  EndObject(exporter, kAddress);
  const std::string obj = ReadText(ObjPath()), mtl = ReadText(MtlPath());

  BeginObject(exporter);
  EXPECT_TRUE(exporter.open);
  // A different place and grey from the first quad, so the comparisons below would fail if any of
  // this object reached the files.
  Quad(5, 20, 255, 0);
  AbandonObject(exporter);
  EXPECT_FALSE(exporter.open);
  EXPECT_EQ(ReadText(ObjPath()), obj);
  EXPECT_EQ(ReadText(MtlPath()), mtl);
  EXPECT_EQ(FilesInDir(), 2u);
}

TEST_F(ObjWriterTest, UnwritableFolderIsAWriteFailure) {
  // The folder is never created, so writing fails, and the error text must contain its name. The
  // exporter must also end up closed after a failure, as it does after AbandonObject.
  exporter.dir = dir / "missing";
  ExpectQuadWriteFails("missing");
  EXPECT_FALSE(exporter.open);
}

// The pair replaces an earlier pair as one unit: an MTL name taken by a folder fails the export
// before the old OBJ changes, and leaves no temporary file.
TEST_F(ObjWriterTest, MtlNameTakenByAFolderLeavesTheOldObj) {
  testing_support::WriteBytes(ObjPath(), {'o', 'l', 'd'});
  // Making a subfolder turns the MTL name itself into a folder that is not empty, so a file cannot
  // be renamed over it.
  fs::create_directories(MtlPath() / "inside");
  ExpectQuadWriteFails("Is a directory");
  EXPECT_EQ(ReadText(ObjPath()), "old");
  // The two entries are the old OBJ and the folder at the MTL name.
  EXPECT_EQ(FilesInDir(), 2u);
}

// A third-party reader must load what we write.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  // A pipe that cannot be opened gives empty text, so Field then returns "absent" and the
  // comparisons fail with a readable value.
  if (!pipe) return output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  ::pclose(pipe);
  return output;
}

std::string Field(const std::string& info, const std::string& name) {
  std::smatch match;
  // The leading line break ties the name to the start of a line, so a line reading "Faces:   7"
  // gives "7" but the same word further along a line does not match. A name on the very first line
  // of the text is not found either.
  const std::regex line("\n" + name + ":\\s+(\\d+)");
  return std::regex_search(info, match, line) ? match[1].str() : "absent";
}

TEST_F(ObjWriterTest, LoadsInAThirdPartyReader) {
  if (std::system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp not installed";
  // The exact MTL names the texture by its absolute path, spaces and all (a # or a tab is refused
  // for the output folder before anything is written).
  const fs::path folder = dir / "my  models";
  fs::create_directory(folder);
  exporter.dir = folder;
  // A PNG of one white pixel, so the textured material's map_Kd names a real image.
  testing_support::WriteBytes(
      folder / "T_00000007.png",
      {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
       0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
       0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x08,
       0xD7, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0x05, 0xFE, 0x02, 0xFE, 0xA7, 0x35, 0x81,
       0x84, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82});
  BeginObject(exporter);
  // A strip of three quads (8 positions, each with its own uv) and a triangle on top of it.
  Quad(0, 200, 255, 7);
  Quad(1, 200, 255, 7);
  Quad(2, 100, 128, 0);
  sink.cTri(0, 1, 0, 1, 1, 0, 0.5f, 2, 0, 255, 0, 0, 255, 0, 1, 1, 1, 0.5f, 2, 0);
  EndObject(exporter, kAddress);
  // Three quads in a row share their edges, giving 4 + 2 + 2 = 8 vertices. The triangle's base
  // reuses two of them with equal uv, and its tip is the ninth. The checks on the reader's counts
  // build on this, so a mismatch stops the test here.
  ASSERT_EQ(exporter.pools.VertexCount(), 9);
  ASSERT_EQ(exporter.pools.MaterialCount(), 3);

  // The folder is quoted for the shell because its name holds two spaces. Error output is merged
  // in, since popen captures standard output alone and the log must be searchable for errors.
  const std::string info = RunCommand("cd '" + folder.string() + "' && assimp info " +
                                      ObjFileName("daytona", kAddress) + " --show-log 2>&1");
  // The reader splits the object into one mesh per material: 6 + 4 + 3 vertices.
  EXPECT_EQ(Field(info, "Vertices"), "13") << info;
  EXPECT_EQ(Field(info, "Faces"), "7") << info;  // each quad as two triangles
  EXPECT_EQ(Field(info, "Materials"), "3") << info;
  EXPECT_FALSE(std::regex_search(info, std::regex("(^|\n)Error"))) << info;
  // The full path with both spaces must come back from the reader, which shows that the name was
  // not cut or squeezed at a space.
  EXPECT_NE(info.find("'" + (folder / "T_00000007.png").string() + "'"), std::string::npos) << info;
}

// --portable: MTL files other programs read as meant. No Ke (they show it as emission), each PNG
// by its bare name (found beside the MTL wherever the folder goes), and map_d for a texture with
// texels that are not opaque (readers take alpha only from it; keyed texels would show black).
TEST_F(ObjWriterTest, PortableMtlNamesTexturesBesideItAndTheirAlpha) {
  // Writes a 2 by 2 PNG whose first three texels are opaque, so one texel alone decides whether
  // map_d is expected. The alpha is widened to unsigned 32 bits before the shift, because a
  // uint8_t would be promoted to int and 255 << 24 does not fit in one.
  auto texture = [&](int32_t ID, uint8_t alpha) {
    TextureCache::WritePng(dir / TextureCache::TextureFileName(ID, 0),
                           {2, 2, {0xFF102030, 0xFF405060, 0xFF708090, uint32_t{alpha} << 24}});
  };
  texture(7, 255);  // opaque
  texture(8, 0);    // a keyed texel
  texture(9, 128);  // a translucent texel
  exporter.portable = true;
  BeginObject(exporter);
  Quad(0, 128, 255, 7);
  Quad(1, 128, 255, 8);
  Quad(2, 128, 128, 9);
  Quad(3, 255, 255, 0);
  EndObject(exporter, kAddress);

  const std::string grey = "Kd 0.5019608 0.5019608 0.5019608\r\n";
  const std::string end = "Ns 0\r\nillum 1\r\n";
  // The value of d comes from the material's alpha and map_d from the texels, independently.
  // Texture 8 has a clear texel but material alpha 255, so it gets map_d with d 1, while material
  // 9 gets map_d and d 0.5019608. The untextured white material has no map lines.
  EXPECT_EQ(ReadText(MtlPath()),
            "# created with Facetry v" + facetry::VersionText() + "\r\n" +
                "newmtl MI_00000007_FF808080\r\n" + grey + "map_Kd T_00000007.png\r\nd 1\r\n" +
                end + "newmtl MI_00000008_FF808080\r\n" + grey +
                "map_Kd T_00000008.png\r\nmap_d T_00000008.png\r\nd 1\r\n" + end +
                "newmtl MI_00000009_80808080\r\n" + grey +
                "map_Kd T_00000009.png\r\nmap_d T_00000009.png\r\nd 0.5019608\r\n" + end +
                "newmtl MI_00000000_FFFFFFFF\r\nKd 1 1 1\r\nd 1\r\n" + end);

  // A third-party reader finds every texture after the folder has moved, looking beside the OBJ
  // and not in the folder it is started from.
  if (std::system("command -v assimp >/dev/null 2>&1") != 0) GTEST_SKIP() << "assimp not installed";
  TempDir elsewhere;
  const fs::path moved = elsewhere / "moved";
  fs::rename(dir.path(), moved);
  // The old path exists again but is empty, so a reference back to it would find no texture.
  fs::create_directory(dir.path());
  const std::string info =
      RunCommand("cd '" + elsewhere.path().string() + "' && assimp info moved/" +
                 ObjFileName("daytona", kAddress) + " 2>&1");
  EXPECT_EQ(Field(info, "Materials"), "4") << info;
  const size_t refs = info.find("Texture Refs:");
  // Stops here when the heading is missing, since substr with npos would throw.
  ASSERT_NE(refs, std::string::npos) << info;
  std::smatch match;
  std::string rest = info.substr(refs), found;
  while (std::regex_search(rest, match, std::regex("'([^']+)'"))) {
    EXPECT_TRUE(fs::exists(moved / match[1].str())) << match[1].str();
    found += match[1].str() + " ";
    // This must come last in the loop: match points into rest, so assigning rest makes it stale
    // until the next search fills it again.
    rest = match.suffix();
  }
  // Textures 8 and 9 appear twice because both map_Kd and map_d name them; the opaque texture 7
  // appears once. Comparing the bare names also rules out absolute paths, which the existence
  // check alone would accept.
  EXPECT_EQ(found, "T_00000007.png T_00000008.png T_00000008.png T_00000009.png T_00000009.png ");
}

// The repair of an interrupted commit acts only on output names, so every name a run writes must
// be one, and no input's name may be.
TEST(OutputNameTest, EveryFileARunWritesIsAnOutputNameAndNoInputIs) {
  const std::string written[] = {ObjFileName("daytona", 0x0283FBB4),
                                 MtlFileName("vr", 0),
                                 GlbFileName("vr", 0x7FFFFFFF),
                                 TextureCache::TextureFileName(0x0012ABCD, 0),
                                 TextureCache::TextureFileName(0x0A2C6410, 3),
                                 facetry::kCacheRecordFile,
                                 "tgp2_model.bin",
                                 "tgp2_data.bin",
                                 "v60_data.bin",
                                 "tgp_model.bin",
                                 "tgp_data.bin",
                                 "tgp_color.bin",
                                 "tgp_palette.bin",
                                 "p00001A2B.txt",
                                 "p0123456789.txt"};
  for (const std::string& name : written) EXPECT_TRUE(IsOutputName(name)) << name;
  // Several entries are near misses of valid names: seven hex digits instead of eight, capital
  // letters in the game name, lower-case hex, and a valid name behind a folder or a parent path.
  // Others differ in one part only, such as tgp2_palette.bin, while tgp_palette.bin is an output.
  const std::string inputs[] = {"vr.txt",
                                "tgp2_palette.bin",
                                "tgp2_textures.bin",
                                "RGB555to888Table.bin",
                                "palette.bmp",
                                TextureCache::SheetFileName(0),
                                "mpr-16523.ic16",
                                "daytona.zip",
                                "obj_vr_0000000.obj",
                                "obj_VR_00000000.obj",
                                "T_0012abcd.png",
                                "p0001A2B.txt",
                                "models/p00001A2B.txt",
                                "../tgp_color.bin"};
  for (const std::string& name : inputs) EXPECT_FALSE(IsOutputName(name)) << name;
}

}  // namespace
