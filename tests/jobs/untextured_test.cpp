// A data folder that holds only what a ROM set holds (daytona.zip and vr.zip, the texture ROM's
// chips among them), without the palette, the colour table and the sheets a running game writes
// (nor, for Model 1, vr.txt and the palette picture). Every command goes on untextured, in neutral
// colours, with the geometry, UVs and grouping of the full export; half of the running game's
// inputs stops the run.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "jobs/session.h"
#include "rom/archive_writer.h"
#include "rom/rom_set.h"
#include "rom/sets.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

const char* const kObj = "obj_daytona_0283FBB4.obj";
const char* const kMtl = "obj_daytona_0283FBB4.mtl";
const char* const kGlb = "obj_daytona_0283FBB4.glb";
const std::string kNotice = std::string("notice: ") + facetry::kUntexturedNotice;

// The files a running game writes, in the demo folder.
const std::vector<std::string> kGameFiles = {
    "tgp2_palette.bin", "RGB555to888Table.bin", "texture0_0.bmp",  "texture1_0.bmp",
    "texture2_0.bmp",   "texture0_1.bmp",       "texture0_0a.bmp", "texture1_0a.bmp",
    "texture2_0a.bmp",  "texture0_1a.bmp"};

// The demo set written into `dir`.
void WriteDemo(const fs::path& dir) {
  const auto run = RunFacetry({"demo", dir.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
}

// What an emulator user holds, from the demo folder `demo`: daytona.zip and vr.zip with the chips
// of each set, the texture ROM's among them, and nothing else.
void CopySetAlone(const fs::path& demo, const fs::path& to) {
  fs::create_directories(to);
  for (const char* name : {"daytona", "vr"}) {
    std::vector<archive_writer::Member> chips;
    for (const auto& entry : fs::directory_iterator(demo / name)) {
      const std::string bytes = ReadText(entry.path());
      chips.push_back({entry.path().filename().string(), {bytes.begin(), bytes.end()}});
    }
    archive_writer::Write(to / (std::string(name) + ".zip"), archive_writer::Kind::Zip, chips);
  }
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The lines of an OBJ or MTL that begin with `key` and a space, in order, without their CR LF.
std::vector<std::string> Lines(const fs::path& obj, const std::string& key) {
  std::vector<std::string> lines;
  const std::string text = ReadText(obj);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.pop_back();
    if (line.starts_with(key + " ")) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// The JSON chunk of a .glb.
std::string GlbJson(const fs::path& glb) {
  const std::string bytes = ReadText(glb);
  uint32_t length = 0;
  if (bytes.size() < 20) return "";
  std::memcpy(&length, bytes.data() + 12, 4);
  return bytes.substr(20, length);
}

std::set<std::string> PngsIn(const fs::path& dir) {
  std::set<std::string> pngs;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".png") pngs.insert(entry.path().filename().string());
  return pngs;
}

// The distinct colours of a picture, the clear colour left out.
size_t Shades(const fs::path& png) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* data = stbi_load(png.c_str(), &width, &height, &channels, 3);
  if (!data) return 0;
  std::set<uint32_t> shades;
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    const uint32_t rgb =
        uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2];
    if (rgb != 0x000080) shades.insert(rgb);
  }
  stbi_image_free(data);
  return shades.size();
}

TEST(Untextured, ASetAloneGivesTheGeometryAndUVsOfTheFullExportWithoutTextures) {
  TempDir demo, roms, data;
  WriteDemo(demo.path());
  const auto full = RunFacetry({"--dir", demo.path().string(), "--no-window", "--format", "both"});
  ASSERT_EQ(full.exitCode, 0) << full.output;
  CopySetAlone(demo.path(), roms.path());
  const std::vector<std::vector<std::string>> commands = {{}, {"--all"}, {"--address", "0283FBB4"}};
  for (const auto& command : commands) {
    const std::string name = command.empty() ? "the start-up" : command.front();
    SCOPED_TRACE(name);
    const fs::path out = data.path() / ("out" + std::to_string(&command - commands.data()));
    std::vector<std::string> args = {
        "--dir",      data.path().string(), "--roms", roms.path().string(), "--out",
        out.string(), "--format",           "both",   "--no-window"};
    args.insert(args.end(), command.begin(), command.end());
    const auto run = RunFacetry(args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Count(run.output, kNotice), 1u) << run.output;
    // The same positions, UVs and faces in the same groups: only the colours differ.
    for (const char* key : {"v", "vt", "f", "g"})
      EXPECT_EQ(Lines(out / kObj, key), Lines(demo.path() / kObj, key)) << key;
    const std::vector<std::string> materials = Lines(out / kMtl, "newmtl"),
                                   fullMaterials = Lines(demo.path() / kMtl, "newmtl");
    ASSERT_EQ(materials.size(), fullMaterials.size());
    for (size_t m = 0; m < materials.size(); ++m)  // "newmtl MI_<texture name>_AARRGGBB"
      EXPECT_EQ(materials[m].substr(0, materials[m].size() - 6),
                fullMaterials[m].substr(0, fullMaterials[m].size() - 6));
    EXPECT_EQ(std::set<std::string>(materials.begin(), materials.end()).size(), materials.size());
    EXPECT_EQ(Count(ReadText(out / kMtl), "map_Kd"), 0u);
    EXPECT_NE(Count(ReadText(demo.path() / kMtl), "map_Kd"), 0u);
    EXPECT_TRUE(PngsIn(out).empty());
    // The same primitives, their UVs kept, no image.
    const std::string json = GlbJson(out / kGlb), fullJson = GlbJson(demo.path() / kGlb);
    EXPECT_EQ(Count(json, "\"mode\":"), Count(fullJson, "\"mode\":"));
    EXPECT_EQ(Count(json, "TEXCOORD_0"), Count(fullJson, "TEXCOORD_0"));
    EXPECT_EQ(Count(json, "\"images\""), 0u) << json;
  }
}

TEST(Untextured, SomeOfTheRunningGamesInputsStopTheRunNamingEachOneMissing) {
  TempDir demo;
  WriteDemo(demo.path());
  struct Case {
    const char* name;
    std::vector<std::string> there;  // of kGameFiles
  };
  const Case cases[] = {
      {"the palette alone", {"tgp2_palette.bin"}},
      {"the tables without sheets", {"tgp2_palette.bin", "RGB555to888Table.bin"}},
      {"one sheet", {"texture0_1a.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir alone;
    CopySetAlone(demo.path(), alone.path());
    for (const std::string& file : c.there) fs::copy(demo.path() / file, alone.path() / file);
    const fs::path out = alone.path() / "out";
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"--no-window"}, {"scan"}}) {
      std::vector<std::string> args = command;
      for (const std::string& arg : {std::string("--dir"), alone.path().string()})
        args.push_back(arg);
      if (command.front() != "scan") args.insert(args.end(), {"--out", out.string()});
      const auto run = RunFacetry(args);
      EXPECT_EQ(run.exitCode, 2) << run.output;
      EXPECT_EQ(Count(run.output, kNotice), 0u) << run.output;
      for (const std::string& file : kGameFiles) {
        const bool there = std::find(c.there.begin(), c.there.end(), file) != c.there.end();
        EXPECT_EQ(Count(run.output, (alone.path() / file).string() + ": missing"), there ? 0u : 1u)
            << file << "\n"
            << run.output;
      }
      EXPECT_FALSE(fs::exists(out));
    }
  }
}

TEST(Untextured, TheOptionAsksForTheSameWhereTheInputsAreThere) {
  TempDir demo, alone;
  WriteDemo(demo.path());
  CopySetAlone(demo.path(), alone.path());
  // The full export first, so that its PNGs are there for an MTL to name.
  const auto full = RunFacetry({"--dir", demo.path().string(), "--no-window", "--all"});
  ASSERT_EQ(full.exitCode, 0) << full.output;
  const std::set<std::string> pngs = PngsIn(demo.path());
  ASSERT_FALSE(pngs.empty());
  const auto fromSet = RunFacetry({"--dir", alone.path().string(), "--no-window", "--all"});
  ASSERT_EQ(fromSet.exitCode, 0) << fromSet.output;
  const auto asked =
      RunFacetry({"--dir", demo.path().string(), "--no-window", "--all", "--untextured"});
  ASSERT_EQ(asked.exitCode, 0) << asked.output;
  EXPECT_EQ(Count(asked.output, kNotice), 0u) << asked.output;
  EXPECT_EQ(ReadText(demo.path() / kObj), ReadText(alone.path() / kObj));
  EXPECT_EQ(ReadText(demo.path() / kMtl), ReadText(alone.path() / kMtl));
  EXPECT_EQ(PngsIn(demo.path()), pngs);

  // The scan finds the same objects whichever way.
  const auto scan = RunFacetry({"scan", "--dir", demo.path().string()});
  const auto scanAlone = RunFacetry({"scan", "--dir", alone.path().string()});
  const auto scanAsked = RunFacetry({"scan", "--dir", demo.path().string(), "--untextured"});
  for (const auto* run : {&scan, &scanAlone, &scanAsked})
    EXPECT_EQ(run->exitCode, 0) << run->output;
  EXPECT_EQ(scanAlone.standardOutput, scan.standardOutput);
  EXPECT_EQ(scanAsked.standardOutput, scan.standardOutput);
  EXPECT_EQ(Count(scanAlone.standardError, kNotice), 1u) << scanAlone.output;
}

TEST(Untextured, Model1WithoutItsListingAndPictureGivesTheSameGeometry) {
  TempDir demo, alone;
  WriteDemo(demo.path());
  const auto full = RunFacetry({"model1", "--dir", demo.path().string(), "--no-window"});
  ASSERT_EQ(full.exitCode, 0) << full.output;
  CopySetAlone(demo.path(), alone.path());
  const fs::path out = alone.path() / "out";
  const auto run =
      RunFacetry({"model1", "--dir", alone.path().string(), "--out", out.string(), "--no-window"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Count(run.output, kNotice), 1u) << run.output;
  size_t objects = 0;
  for (const auto& entry : fs::directory_iterator(demo.path())) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("obj_vr_") || entry.path().extension() != ".obj") continue;
    SCOPED_TRACE(name);
    ++objects;
    for (const char* key : {"v", "vt"}) EXPECT_EQ(Lines(out / name, key), Lines(entry.path(), key));
    // Each colour entry keeps a material of its own, where the listing may give two entries one
    // colour: the faces are the same, perhaps in other groups.
    std::vector<std::string> faces = Lines(out / name, "f"), fullFaces = Lines(entry.path(), "f");
    std::sort(faces.begin(), faces.end());
    std::sort(fullFaces.begin(), fullFaces.end());
    EXPECT_EQ(faces, fullFaces);
  }
  EXPECT_EQ(objects, 119u);
  // Nothing a running game's inputs would have made.
  for (const char* name : {"tgp_color.bin", "tgp_palette.bin", "models"})
    EXPECT_FALSE(fs::exists(out / name)) << name;
}

// Without textures or colours the shapes are lit from the camera, in the catalogue's thumbnails
// and in the viewer: a face shows its own shade, so there are many more shades than materials.
TEST(Untextured, TheCatalogueAndTheViewerDrawTheShapesLit) {
  TempDir demo, alone;
  WriteDemo(demo.path());
  CopySetAlone(demo.path(), alone.path());
  const fs::path out = alone.path() / "out";
  const auto run = RunFacetry({"catalog", "--dir", alone.path().string(), "--out", out.string(),
                               "--size", "96", "--format", "obj"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Count(run.output, kNotice), 1u) << run.output;
  const std::string page = ReadText(out / "catalog" / "index.html");
  EXPECT_EQ(Count(page, "<figure class=\"card"), 1u + 119u);
  // A torus of the Model 1 set, and the car.
  for (const char* stem : {"obj_vr_00000372", "obj_daytona_0283FBB4"}) {
    const size_t materials = Lines(out / (std::string(stem) + ".mtl"), "newmtl").size();
    EXPECT_GT(Shades(out / "catalog" / (std::string(stem) + ".png")), 3 * materials) << stem;
  }

  const fs::path picture = alone.path() / "view.png";
  const auto view =
      RunFacetry({"--dir", alone.path().string(), "--out", out.string(), "--screenshot",
                  picture.string(), "--frames", "1", "--size", "160x90"},
                 testing_support::WithEnvironment({"DISPLAY", "WAYLAND_DISPLAY"}));
  ASSERT_EQ(view.exitCode, 0) << view.output;
  EXPECT_GT(Shades(picture), 3 * Lines(out / kMtl, "newmtl").size());
}

// A set of good dumps alone is complete for verify: the running game's files are not there, which
// is no fault; one of them there makes the others missing.
TEST(Untextured, VerifyTakesASetAloneAsComplete) {
  TempDir roms, data;
  for (const facetry::SetTable* set : {&facetry::VrSet(), &facetry::DaytonaSet()}) {
    std::vector<archive_writer::Member> chips;
    for (const facetry::ChipRow& row : set->AllRows())
      for (const facetry::ChipName& chip : row.chips) {
        auto bytes = rom_set::ChipBytes(chip.primary(), facetry::ChipLength(row, chip));
        archive_writer::ForceCrc(bytes, *chip.crc32);
        chips.push_back({chip.primary(), std::move(bytes)});
      }
    archive_writer::Write(roms / (std::string(set->name) + ".zip"), archive_writer::Kind::Zip,
                          chips);
  }
  const std::vector<std::string> args = {"verify", "--dir", data.path().string(), "--roms",
                                         roms.path().string()};
  auto run = RunFacetry(args);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Count(run.standardError, kNotice), 1u) << run.output;
  for (const std::string& file : kGameFiles)
    EXPECT_EQ(Count(run.standardOutput, "  " + file + ": not there"), 1u) << file << run.output;

  rom_set::WriteFile(data / "tgp2_palette.bin", std::vector<uint8_t>(0x4000));
  run = RunFacetry(args);
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_EQ(Count(run.output, kNotice), 0u) << run.output;
  EXPECT_EQ(Count(run.standardOutput, "  RGB555to888Table.bin: missing\n"), 1u) << run.output;
  EXPECT_EQ(Count(run.standardOutput, "  texture0_1a.bmp: missing\n"), 1u) << run.output;
}

}  // namespace
