// The whole program on the demo ROM set: `facetry demo D`, then `facetry --dir D --no-window`.
// The files it writes are held against files built from the encoder's input, and every fatal
// data condition is shown to stop the run with its message, its exit code and no OBJ/MTL.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "base/format.h"
#include "demo/demo_set.h"
#include "demo/model2_encoder.h"
#include "export/object_files.h"
#include "rom/cache_record.h"
#include "rom/rom_set.h"
#include "scene/sink.h"
#include "sys/files.h"
#include "test_support.h"
#include "texture/extraction.h"
#include "texture/texture_cache.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

constexpr int32_t kAddress = 0x0283FBB4;
const char* const kObj = "obj_daytona_0283FBB4.obj";
const char* const kMtl = "obj_daytona_0283FBB4.mtl";

// The demo set written and exported once for the whole suite; tests that change files copy it.
class StartupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    demo_ = new demo::DemoImages(demo::BuildDemoImages());
    const auto written = RunFacetry({"demo", Dir().string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    const auto run = RunFacetry({"--dir", Dir().string(), "--no-window"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  static void TearDownTestSuite() {
    delete demo_;
    delete folder_;
  }
  static const fs::path& Dir() { return folder_->path(); }
  static const demo::EncodedModel& Model() { return demo_->model; }

  // A copy of the exported demo folder without its OBJ/MTL, for a run on changed data. The
  // chips stay behind: the copy's caches stand in for them, so a test can change a cache.
  static void CopyDemo(const fs::path& to) {
    fs::copy(Dir(), to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(to / kObj);
    fs::remove(to / kMtl);
    fs::remove_all(to / "daytona");
  }

  static TempDir* folder_;
  static demo::DemoImages* demo_;
};
TempDir* StartupTest::folder_ = nullptr;
demo::DemoImages* StartupTest::demo_ = nullptr;

// The OBJ and MTL texts the encoder's input must give, written by the exporter from the polygons
// the decoder is expected to hand to the sink, into `dir`.
void WriteExpectedObject(const fs::path& dir, const demo::EncodedModel& model) {
  modOBJ::Exporter exporter{dir, "daytona", 0, {}, false};
  TextureCache::Cache cache;
  Render::Buckets buckets;
  Render::PolygonSink sink{buckets, cache, &exporter.pools};
  modOBJ::BeginObject(exporter);
  demo::ReplayPolygons(model, sink, [&](const TextureCache::TextureRequest& request) {
    TextureCache::AddTexture(cache, request,
                             [](const auto&) { return TextureCache::TextureImage{}; });
  });
  modOBJ::EndObject(exporter, kAddress);
}

TEST_F(StartupTest, ObjAndMtlMatchTheEncodersInput) {
  const std::string obj = ReadText(Dir() / kObj);
  const std::string mtl = ReadText(Dir() / kMtl);
  ASSERT_FALSE(obj.empty());
  TempDir expected;
  // The MTL names textures by absolute path, and only those whose PNG exists: give the expected
  // files the same folder contents.
  for (const auto& entry : fs::directory_iterator(Dir()))
    if (entry.path().filename().string().starts_with("T_"))
      fs::copy_file(entry.path(), expected.path() / entry.path().filename());
  WriteExpectedObject(expected.path(), Model());
  std::string expectedMtl = ReadText(expected / kMtl);
  const std::string from = fs::absolute(expected.path()).lexically_normal().string();
  const std::string to = fs::absolute(Dir()).lexically_normal().string();
  for (size_t at = 0; (at = expectedMtl.find(from, at)) != std::string::npos; at += to.size())
    expectedMtl.replace(at, from.size(), to);
  EXPECT_EQ(obj, ReadText(expected / kObj));
  EXPECT_EQ(mtl, expectedMtl);
  EXPECT_NE(mtl.find("map_Kd " + to + "/T_"), std::string::npos);
}

TEST_F(StartupTest, EachPngHoldsItsSheetRectangle) {
  std::set<std::string> requested;
  for (const auto& record : demo::ExpectedDecode(Model())) {
    if (!record.requestsTexture) continue;
    const auto& r = record.request;
    const std::string name = TextureCache::TextureFileName(r.ID, 0);
    if (!requested.insert(name).second) continue;
    SCOPED_TRACE(name);
    int width = 0, height = 0, channels = 0;
    stbi_uc* png = stbi_load((Dir() / name).c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    const int index = TextureCache::SheetIndexFor(r, 0);
    const auto sheet = TextureCache::LoadSheet(Dir() / TextureCache::SheetFileName(index),
                                               TextureCache::SheetColourKey(index));
    ASSERT_EQ(width, r.Width);
    ASSERT_EQ(height, r.Height);
    int mismatches = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t argb = sheet.texels[static_cast<size_t>(r.Y + y) * sheet.width + r.X + x];
        const stbi_uc* p = png + (static_cast<size_t>(y) * width + x) * 4;
        const uint32_t got =
            uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        mismatches += got != argb;
      }
    stbi_image_free(png);
    EXPECT_EQ(mismatches, 0);
  }
  size_t pngs = 0;
  for (const auto& entry : fs::directory_iterator(Dir()))
    pngs += entry.path().extension() == ".png";
  EXPECT_EQ(pngs, requested.size());
  EXPECT_GE(requested.size(), 3u);
}

TEST_F(StartupTest, LaterRunWorksFromTheCachesAndKeepsThePngs) {
  TempDir copy;
  CopyDemo(copy.path());
  fs::remove_all(copy / "vr");  // the Model 1 set is not what this run is about
  std::map<std::string, fs::file_time_type> pngTimes;
  for (const auto& entry : fs::directory_iterator(copy.path()))
    if (entry.path().extension() == ".png")
      pngTimes[entry.path().filename().string()] = entry.last_write_time();
  ASSERT_FALSE(pngTimes.empty());
  const auto run = RunFacetry({"--dir", copy.path().string(), "--no-window"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output.find("assembling"), std::string::npos) << run.output;
  EXPECT_EQ(ReadText(copy / kObj), ReadText(Dir() / kObj));
  for (const auto& [name, time] : pngTimes)
    EXPECT_EQ(fs::last_write_time(copy / name), time) << name << " was written again";
}

// Changes the 32-bit little-endian word at `byteOffset` of `file`.
void PatchWord(const fs::path& file, uint64_t byteOffset,
               const std::function<uint32_t(uint32_t)>& change) {
  std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(io) << file;
  unsigned char b[4];
  io.seekg(static_cast<std::streamoff>(byteOffset));
  io.read(reinterpret_cast<char*>(b), 4);
  uint32_t word = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  word = change(word);
  for (int k = 0; k < 4; ++k) b[k] = static_cast<unsigned char>(word >> (8 * k));
  io.seekp(static_cast<std::streamoff>(byteOffset));
  io.write(reinterpret_cast<const char*>(b), 4);
  ASSERT_TRUE(io) << file;
}

// Records the caches' present checksums, so that a deliberately changed cache is used as it is.
void Reseal(const fs::path& dir) {
  std::vector<facetry::CacheEntry> entries = facetry::ReadCacheRecord(dir).entries;
  for (facetry::CacheEntry& entry : entries) {
    const std::string bytes = ReadText(dir / entry.cache);
    entry.checksum =
        facetry::CacheChecksum({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }
  facetry::UpdateCacheRecord(dir, entries);
}

struct FaultCase {
  const char* name;
  int exitCode;
  std::vector<std::string> messageParts;
  std::function<void(const fs::path& dir, const demo::EncodedModel& model)> breakIt;
};

const demo::EncodedPolygon& FirstTextured(const demo::EncodedModel& model) {
  for (const auto& record : model.records)
    if (record.material.Textured() && record.Quad()) return record;
  return model.records.front();
}

// 16-bit index in Tgp2Textures -> byte offset of the 32-bit word holding T2 (T2, T3).
uint64_t T2Offset(const demo::EncodedPolygon& record) {
  return (record.headerIndex + 2) * 2ull;
}

const uint64_t kRecord = (kAddress & 0xFFFFFF) & ~3u;  // object record's byte offset in Tgp2Data

const FaultCase kFaults[] = {
    {"HeaderIndexBit23",
     3,
     {"0x0283FBB4", "polygon 1", "bit 23"},
     [](const fs::path& d, const demo::EncodedModel&) {
       PatchWord(d / "tgp2_data.bin", kRecord + 8, [](uint32_t w) { return w | 0x800000; });
     }},
    {"UvIndexBit23",
     3,
     {"0x0283FBB4", "polygon 1", "bit 23"},
     [](const fs::path& d, const demo::EncodedModel&) {
       PatchWord(d / "tgp2_data.bin", kRecord + 4, [](uint32_t w) { return w | 0x800000; });
     }},
    {"HeaderStepOfTwo",
     3,
     {"0x0283FBB4", "polygon 1", "step"},
     [](const fs::path& d, const demo::EncodedModel& m) {
       PatchWord(d / "tgp2_model.bin", (m.placement.listWord + 6) * 4ull,
                 [](uint32_t w) { return (w & ~(0x1Fu << 12)) | 2u << 12; });
     }},
    {"ListPastTheImage",
     3,
     {"0x0283FBB4", "Tgp2Model"},
     [](const fs::path& d, const demo::EncodedModel&) {
       PatchWord(d / "tgp2_data.bin", kRecord, [](uint32_t) { return 0x7FFFF0u; });
     }},
    {"ObjectRecordPastTheImage", 3, {"0x0283FBB4", "Tgp2Data"}, nullptr},
    // The list's six start words are slots A and B of the first polygon, corners 2 and 1.
    {"NanVertex",
     3,
     {"0x0283FBB4", "polygon 1", "corner 2 x is nan"},
     [](const fs::path& d, const demo::EncodedModel& m) {
       PatchWord(d / "tgp2_model.bin", m.placement.listWord * 4ull,
                 [](uint32_t) { return 0x7FC00000u; });
     }},
    {"InfiniteVertex",
     3,
     {"0x0283FBB4", "polygon 1", "corner 1 y is -inf"},
     [](const fs::path& d, const demo::EncodedModel& m) {
       PatchWord(d / "tgp2_model.bin", (m.placement.listWord + 4) * 4ull,
                 [](uint32_t) { return 0xFF800000u; });
     }},
    {"RectangleOutsideItsSheet",
     3,
     {"0x0283FBB4", "texture0_0.bmp", "not inside"},
     [](const fs::path& d, const demo::EncodedModel& m) {
       // X = 992 on a sheet narrower than 992 + Width.
       PatchWord(d / "tgp2_textures.bin", T2Offset(FirstTextured(m)),
                 [](uint32_t w) { return w | 0x1F; });
     }},
    {"RectangleBelowRow1536",
     3,
     {"0x0283FBB4", "1536"},
     [](const fs::path& d, const demo::EncodedModel& m) {
       PatchWord(d / "tgp2_textures.bin", T2Offset(FirstTextured(m)),
                 [](uint32_t w) { return w | 0x7E0; });
     }},
    {"MissingSheet",
     2,
     {"texture0_0.bmp"},
     [](const fs::path& d, const demo::EncodedModel&) { fs::remove(d / "texture0_0.bmp"); }},
    {"MissingTable",
     2,
     {"tgp2_palette.bin"},
     [](const fs::path& d, const demo::EncodedModel&) { fs::remove(d / "tgp2_palette.bin"); }},
};

void PrintTo(const FaultCase& c, std::ostream* os) {
  *os << c.name;
}

class StartupFaultTest : public StartupTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(StartupFaultTest, StopsWithMessageAndLeavesNoObject) {
  const FaultCase& fault = GetParam();
  TempDir copy;
  CopyDemo(copy.path());
  std::vector<std::string> args = {"--dir", copy.path().string(), "--no-window"};
  if (fault.breakIt) {
    fault.breakIt(copy.path(), Model());
    Reseal(copy.path());
  } else {
    args.push_back("--address");
    args.push_back("02FFFFFC");  // its three words would run past the end of Tgp2Data
  }
  const auto run = RunFacetry(args);
  EXPECT_EQ(run.exitCode, fault.exitCode) << run.output;
  for (const auto& part : fault.messageParts) {
    const std::string wanted = fault.breakIt ? part : (part == "0x0283FBB4" ? "0x02FFFFFC" : part);
    EXPECT_NE(run.output.find(wanted), std::string::npos) << "no '" << wanted << "' in:\n"
                                                          << run.output;
  }
  for (const auto& entry : fs::directory_iterator(copy.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("obj_")) << name << " left behind";
    EXPECT_FALSE(facetry::files::IsTemporaryName(name)) << name << " left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, StartupFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

// Links planted at every temporary name the earlier scheme would have used for this run (the
// target's name, ".tmp-" and the process id) must change nothing.
TEST_F(StartupTest, LinksAtPredictableTemporaryNamesAreNeverWrittenThrough) {
  TempDir fresh;
  ASSERT_EQ(RunFacetry({"demo", fresh.path().string()}).exitCode, 0);
  const fs::path victim = fresh / "daytona" / "mpr-16523.ic16";
  const std::string before = ReadText(victim);
  std::vector<std::string> outputs = {"tgp2_model.bin", "tgp2_data.bin", kObj, kMtl,
                                      facetry::kCacheRecordFile};
  for (const auto& entry : fs::directory_iterator(Dir()))
    if (entry.path().extension() == ".png") outputs.push_back(entry.path().filename().string());
  const auto run = RunFacetry({"--dir", fresh.path().string(), "--no-window"}, [&] {
    for (const std::string& name : outputs)
      fs::create_symlink(victim, fresh / (name + ".tmp-" + std::to_string(::getpid())));
  });
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(ReadText(victim), before);
  EXPECT_EQ(ReadText(fresh / kObj), ReadText(Dir() / kObj));
  size_t links = 0;
  for (const auto& entry : fs::directory_iterator(fresh.path()))
    links += entry.is_symlink() && fs::read_symlink(entry.path()) == victim;
  EXPECT_EQ(links, outputs.size());
}

// A start that stops for a missing file writes nothing, though it could have built the Model 1
// caches and the other Model 2 cache.
TEST_F(StartupTest, MissingInputLeavesTheFolderAsItWas) {
  TempDir fresh;
  ASSERT_EQ(RunFacetry({"demo", fresh.path().string()}).exitCode, 0);
  rom_set::WriteModel1Set(fresh.path());
  fs::remove(fresh / "daytona" / "mpr-16529.11");
  const auto before = rom_set::Snapshot(fresh.path());
  const auto run = RunFacetry({"--dir", fresh.path().string(), "--no-window"});
  EXPECT_EQ(run.exitCode, 2) << run.output;
  EXPECT_NE(run.output.find("mpr-16529.11: missing"), std::string::npos) << run.output;
  EXPECT_EQ(rom_set::Snapshot(fresh.path()), before);
}

// A damaged cache is not trusted: with its chips it is built again and the export is the same;
// without them the run stops and the earlier export is kept.
TEST_F(StartupTest, DamagedCacheNeverReplacesAGoodExport) {
  TempDir copy;
  fs::copy(Dir(), copy.path(), fs::copy_options::recursive);
  const std::string obj = ReadText(Dir() / kObj);
  testing_support::WriteBytes(copy / "tgp2_data.bin", std::vector<unsigned char>(0x1000000));
  const auto rebuilt = RunFacetry({"--dir", copy.path().string(), "--no-window"});
  ASSERT_EQ(rebuilt.exitCode, 0) << rebuilt.output;
  // (The copy's chips have new change times, so that reason may come first.)
  EXPECT_NE(rebuilt.output.find("tgp2_data.bin"), std::string::npos) << rebuilt.output;
  EXPECT_NE(rebuilt.output.find("it is not used"), std::string::npos) << rebuilt.output;
  EXPECT_EQ(ReadText(copy / kObj), obj);

  testing_support::WriteBytes(copy / "tgp2_data.bin", std::vector<unsigned char>(0x1000000));
  fs::remove_all(copy / "daytona");
  fs::remove_all(copy / "vr");  // the Model 1 caches stand in for it alike
  const auto stopped = RunFacetry({"--dir", copy.path().string(), "--no-window"});
  EXPECT_EQ(stopped.exitCode, 2) << stopped.output;
  EXPECT_EQ(ReadText(copy / kObj), obj);
}

TEST_F(StartupTest, DemoRefusesAFolderHoldingASetUnlessForced) {
  TempDir copy;
  fs::copy(Dir(), copy.path(), fs::copy_options::recursive);
  testing_support::WriteBytes(copy / "texture0_0.bmp", {'m', 'i', 'n', 'e'});
  const auto refused = RunFacetry({"demo", copy.path().string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("already exists"), std::string::npos) << refused.output;
  EXPECT_NE(refused.output.find("--force"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadText(copy / "texture0_0.bmp"), "mine");

  const auto forced = RunFacetry({"demo", "--force", copy.path().string()});
  EXPECT_EQ(forced.exitCode, 0) << forced.output;
  // The next steps, with the folder as a shell takes it.
  const std::string at = fs::absolute(copy.path()).lexically_normal().string();
  EXPECT_NE(forced.standardOutput.find("\nnext: facetry --dir " + at + " "), std::string::npos)
      << forced.standardOutput;
  EXPECT_NE(forced.standardOutput.find(" facetry catalog --dir " + at + " --out " + at + "/cat "),
            std::string::npos)
      << forced.standardOutput;
  EXPECT_EQ(ReadText(copy / "texture0_0.bmp"), ReadText(Dir() / "texture0_0.bmp"));
}

// Every file in a folder, its subfolders' too, with a digest of its bytes.
std::map<std::string, size_t> Contents(const fs::path& folder) {
  std::map<std::string, size_t> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    files[fs::relative(entry.path(), folder).string()] =
        entry.is_regular_file() ? std::hash<std::string>{}(ReadText(entry.path())) : 0;
  return files;
}

std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) lines.push_back(line);
  return lines;
}

TEST_F(StartupTest, OutFolderTakesEverythingWrittenAndTheDataFolderStaysAsItWas) {
  TempDir data, elsewhere;
  ASSERT_EQ(RunFacetry({"demo", data.path().string()}).exitCode, 0);
  const auto before = Contents(data.path());
  const fs::path out = elsewhere / "models" / "daytona";  // created, parents too

  const auto run =
      RunFacetry({"--dir", data.path().string(), "--out", out.string(), "--no-window"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Contents(data.path()), before);
  for (const char* name : {kObj, kMtl, "tgp2_model.bin", "tgp2_data.bin"})
    EXPECT_TRUE(fs::is_regular_file(out / name)) << name;
  EXPECT_EQ(ReadText(out / kObj), ReadText(Dir() / kObj));
  const auto maps = Lines(ReadText(out / kMtl), "map_Kd ");
  ASSERT_FALSE(maps.empty());
  for (const std::string& map : maps) {
    EXPECT_TRUE(map.starts_with("map_Kd " + (out / "T_").string())) << map;
    EXPECT_TRUE(fs::is_regular_file(map.substr(7, map.size() - 8))) << map;  // less the CR
  }

  // A later run finds its caches in the output folder.
  const auto again =
      RunFacetry({"--dir", data.path().string(), "--out", out.string(), "--no-window"});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(again.output.find("assembling"), std::string::npos) << again.output;
  EXPECT_EQ(Contents(data.path()), before);
}

// Standard output lists each file written and then one summary per object, counted from the
// files themselves; everything else goes to standard error.
TEST_F(StartupTest, StandardOutputListsWrittenFilesAndASummaryPerObject) {
  TempDir copy;
  CopyDemo(copy.path());
  fs::remove_all(copy / "daytona");  // the caches stand in for it, so only the object is written
  fs::remove_all(copy / "vr");       // the Model 1 caches stand in for it alike
  const auto run = RunFacetry({"--dir", copy.path().string(), "--no-window", "--address",
                               "0283FBB4", "--address", "0x0283fbb4"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string obj = ReadText(copy / kObj);
  const std::string mtl = ReadText(copy / kMtl);
  const std::set<std::string> maps = [&] {
    const auto lines = Lines(mtl, "map_Kd ");
    return std::set<std::string>(lines.begin(), lines.end());
  }();
  const std::string path = (fs::absolute(copy.path()).lexically_normal() / kObj).string();
  const std::string summary = path + " + .mtl: " + std::to_string(Lines(obj, "f ").size()) +
                              " faces, " + std::to_string(Lines(obj, "v ").size()) + " vertices, " +
                              std::to_string(maps.size()) + " textures\n";
  const std::string written =
      "wrote " + path + "\nwrote " + path.substr(0, path.size() - 3) + "mtl\n";
  // The same object twice: its counts are its own each time, not a running total. Its files are
  // put in place, and listed, once: the batch's second write of a file replaces the first.
  EXPECT_EQ(run.standardOutput, written + summary + summary);
  EXPECT_EQ(run.standardError.find("wrote"), std::string::npos) << run.standardError;
  EXPECT_EQ(run.standardError.find(" + .mtl: "), std::string::npos) << run.standardError;
}

// A file that cannot be written stops the run with its own name and the reason, whatever was
// being decoded at the time.
struct WriteFailure {
  const char* name;
  // Puts something in the way; returns the extra arguments and the path the message names.
  std::function<std::pair<std::vector<std::string>, fs::path>(const fs::path& dir,
                                                              const demo::EncodedModel& model)>
      block;
  const char* reason;
};

std::string FirstTextureFile(const demo::EncodedModel& model) {
  for (const auto& record : demo::ExpectedDecode(model))
    if (record.requestsTexture) return TextureCache::TextureFileName(record.request.ID, 0);
  return "";
}

void PrintTo(const WriteFailure& c, std::ostream* os) {
  *os << c.name;
}

class StartupWriteFailureTest : public StartupTest,
                                public ::testing::WithParamInterface<WriteFailure> {};

TEST_P(StartupWriteFailureTest, NamesTheFileAndWhy) {
  TempDir copy;
  CopyDemo(copy.path());
  const auto [extra, file] = GetParam().block(copy.path(), Model());
  std::vector<std::string> args = {"--dir", copy.path().string(), "--no-window"};
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = RunFacetry(args);
  EXPECT_EQ(run.exitCode, 4) << run.output;
  EXPECT_NE(run.standardError.find(file.string() + ": " + GetParam().reason), std::string::npos)
      << run.standardError;
  EXPECT_EQ(run.standardError.find("polygon"), std::string::npos) << run.standardError;
  EXPECT_FALSE(fs::is_regular_file(copy / kObj));
}

const WriteFailure kWriteFailures[] = {
    {"Texture",  // written while the first textured polygon is decoded
     [](const fs::path& dir, const demo::EncodedModel& model) {
       const fs::path png = dir / FirstTextureFile(model);
       fs::remove(png);
       fs::create_directory(png);
       return std::pair{std::vector<std::string>{}, png};
     },
     "Is a directory"},
    {"Model",
     [](const fs::path& dir, const demo::EncodedModel&) {
       fs::create_directory(dir / kObj);
       return std::pair{std::vector<std::string>{}, dir / kObj};
     },
     "Is a directory"},
    {"OutFolder",
     [](const fs::path& dir, const demo::EncodedModel&) {
       testing_support::WriteBytes(dir / "blocker", {'x'});
       return std::pair{std::vector<std::string>{"--out", (dir / "blocker" / "out").string()},
                        dir / "blocker" / "out"};
     },
     "Not a directory"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, StartupWriteFailureTest, ::testing::ValuesIn(kWriteFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartupCommandLineTest, UsageErrorsAndVersion) {
  // The version of the build, then the commit it was built from (none from a source tarball).
  const auto version = RunFacetry({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  const std::string number = facetry::VersionText();
  ASSERT_EQ(version.output.substr(0, number.size()), number) << version.output;
  EXPECT_TRUE(std::regex_match(version.output.substr(number.size()),
                               std::regex("( \\([0-9a-f]{12}(-dirty)?\\))?\n")))
      << version.output;
  // The parser's own messages start with the program's name too.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--bogus"},
                                               {"scna"},
                                               {"demo"},
                                               {"catalog", "--size", "8"},
                                               {"--frames", "-1"}}) {
    const auto run = RunFacetry(args);
    EXPECT_EQ(run.exitCode, 1) << args[0];
    EXPECT_TRUE(run.standardError.starts_with("facetry: ")) << run.standardError;
  }
  EXPECT_EQ(RunFacetry({"--address", "XYZ", "--no-window"}).exitCode, 1);
  EXPECT_EQ(RunFacetry({"--address", "123456789", "--no-window"}).exitCode, 1);
  TempDir empty;
  const auto missing = RunFacetry({"--dir", (empty / "nowhere").string(), "--no-window"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.output.find("does not exist"), std::string::npos) << missing.output;
  testing_support::WriteBytes(empty / "file", {1});
  const auto file = RunFacetry({"--dir", (empty / "file").string(), "--no-window"});
  EXPECT_EQ(file.exitCode, 2);
  EXPECT_NE(file.output.find("is not a folder"), std::string::npos) << file.output;
  fs::remove(empty / "file");
  const auto nothing = RunFacetry({"--dir", empty.path().string(), "--no-window"});
  EXPECT_EQ(nothing.exitCode, 2) << nothing.output;
  EXPECT_NE(nothing.output.find("tgp2_textures.bin"), std::string::npos) << nothing.output;
  EXPECT_NE(nothing.output.find("ROM set daytona is missing"), std::string::npos) << nothing.output;
  EXPECT_NE(nothing.output.find("`facetry demo DIR`"), std::string::npos) << nothing.output;
  // A stop for missing input leaves the folder empty: every folder it made for --out is gone.
  EXPECT_EQ(RunFacetry({"--dir", empty.path().string(), "--out", (empty / "o" / "a" / "b").string(),
                        "--no-window"})
                .exitCode,
            2);
  EXPECT_TRUE(fs::is_empty(empty.path()));
  // A line break in the output folder's name would split the MTL's map_Kd lines.
  const auto broken = RunFacetry(
      {"--dir", empty.path().string(), "--out", (empty / "a\nb").string(), "--no-window"});
  EXPECT_EQ(broken.exitCode, 1) << broken.output;
  EXPECT_NE(broken.output.find("has a line break"), std::string::npos) << broken.output;
  EXPECT_TRUE(fs::is_empty(empty.path()));
  // The exact MTL names its textures by absolute path, which a # (a comment) or a tab would cut:
  // such a folder is refused for it, and taken where the MTL names them by file name or where
  // the textures are inside the .glb. Taken, the run goes on to miss the set (exit 2).
  struct NameCase {
    const char* folder;
    std::vector<std::string> options;
    int exitCode;
  };
  for (const NameCase& c :
       {NameCase{"a#b", {}, 1}, NameCase{"a\tb", {}, 1}, NameCase{"a#b", {"--portable"}, 2},
        NameCase{"a#b", {"--format", "gltf"}, 2}, NameCase{"a b", {}, 2},
        NameCase{"a#b", {"catalog"}, 1}, NameCase{"a#b", {"catalog", "--format", "gltf"}, 2}}) {
    std::vector<std::string> args = c.options;
    const bool catalog = !args.empty() && args[0] == "catalog";
    args.insert(args.end(), {"--dir", empty.path().string(), "--out", (empty / c.folder).string()});
    if (!catalog) args.push_back("--no-window");
    const auto run = RunFacetry(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.folder << "\n" << run.output;
    EXPECT_EQ(run.output.find("map_Kd") != std::string::npos, c.exitCode == 1) << run.output;
    if (c.exitCode == 1) {
      EXPECT_NE(run.output.find(catalog ? "--format gltf" : "--portable"), std::string::npos)
          << run.output;
    }
    EXPECT_TRUE(fs::is_empty(empty.path())) << c.folder;
  }
}

}  // namespace
