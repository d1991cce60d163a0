// The Model 1 job on the demo set: `facetry demo D`, then `facetry model1 --dir D --no-window`.
// Every file it writes is held against the files the encoder's input implies; the inputs it
// needs are shown to stop it before it writes anything. With the viewer (offscreen), the same
// files, a picture of the set, and a walk ended by closing the window.
#include "jobs/model1.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "demo/bmp_writer.h"
#include "demo/model1_encoder.h"
#include "demo/vr_demo.h"
#include "export/object_files.h"
#include "jobs/run.h"
#include "jobs/session.h"
#include "platform/window.h"
#include "render/view.h"
#include "scene/sink.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The demo set as written, and one model1 run over a copy of it, shared by the suite.
class Model1Test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pristine_ = new TempDir();
    run_ = new TempDir();
    // The listing with the lines the import must skip stands in for the demo's clean one.
    demo_ = new demo::VrDemo(demo::BuildVrDemo(true));
    const auto written = RunFacetry({"demo", Pristine().string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    std::ofstream(Pristine() / "vr.txt", std::ios::binary) << Demo().listing;
    fs::copy(Pristine(), Dir(), fs::copy_options::recursive);
    const auto run = RunFacetry({"model1", "--dir", Dir().string(), "--no-window"});
    output_ = new std::string(run.output);
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  static void TearDownTestSuite() {
    delete output_;
    delete demo_;
    delete run_;
    delete pristine_;
  }
  static const fs::path& Pristine() { return pristine_->path(); }
  static const fs::path& Dir() { return run_->path(); }
  static const demo::VrDemo& Demo() { return *demo_; }

  static TempDir* pristine_;
  static TempDir* run_;
  static demo::VrDemo* demo_;
  static std::string* output_;
};
TempDir* Model1Test::pristine_ = nullptr;
TempDir* Model1Test::run_ = nullptr;
demo::VrDemo* Model1Test::demo_ = nullptr;
std::string* Model1Test::output_ = nullptr;

// The OBJ and MTL files of every table entry, from the quads the walker must hand on.
void WriteExpectedObjects(const fs::path& dir, const demo::VrDemo& demo) {
  modOBJ::Exporter exporter{dir, "vr", 0, {}, false};
  TextureCache::Cache cache;
  Render::Buckets buckets;
  Render::PolygonSink sink{buckets, cache, &exporter.pools};
  for (const int32_t index : demo.tableObject) {
    const demo::EncodedModel1Object& object = demo.objects[index];
    modOBJ::BeginObject(exporter);
    demo::ReplayModel1Object(object, demo.palette, sink);
    modOBJ::EndObject(exporter, object.placement.modelIndex);
  }
}

TEST_F(Model1Test, WritesExactlyTheFilesTheEncodersInputImplies) {
  TempDir expected;
  WriteExpectedObjects(expected.path(), Demo());
  const std::set<std::string> objects = Names(expected.path());
  EXPECT_EQ(objects.size(), 2 * (Demo().objects.size() - 1));
  for (const std::string& name : objects) {
    EXPECT_TRUE(name.starts_with("obj_vr_")) << name;
    EXPECT_EQ(ReadText(Dir() / name), ReadText(expected / name)) << name;
  }
  const std::string object = ReadText(expected / *objects.rbegin());  // an .obj: after the .mtl
  EXPECT_NE(object.find("\r\nmtllib obj_vr_"), std::string::npos);
  EXPECT_NE(object.find("\r\no vr_"), std::string::npos);

  const TGP_ROM::Images& images = *Demo().images;
  const std::pair<const char*, const facetry::Image*> caches[] = {
      {"v60_data.bin", &images.V60Data},
      {"tgp_model.bin", &images.TgpModel},
      {"tgp_data.bin", &images.TgpData},
      {"tgp_color.bin", &images.TgpColor},
      {"tgp_palette.bin", &images.TgpPalette}};
  std::set<std::string> all = Names(Pristine());
  all.insert(objects.begin(), objects.end());
  all.insert("models");
  all.insert("cache_record.txt");
  for (const auto& [name, image] : caches) {
    all.insert(name);
    EXPECT_TRUE(testing_support::ReadText(Dir() / name) ==
                std::string(image->bytes.begin(), image->bytes.end()))
        << name;
  }
  EXPECT_EQ(Names(Dir()), all);

  std::set<std::string> models;
  for (const auto& [name, text] : Demo().modelFiles) {
    models.insert(name);
    EXPECT_EQ(ReadText(Dir() / "models" / name), text) << name;
  }
  EXPECT_EQ(Names(Dir() / "models"), models);
}

TEST_F(Model1Test, ReportsTheImportAndTheWalk) {
  const std::string& out = *output_;
  const size_t shapes = Demo().objects.size() - 1;
  EXPECT_NE(
      out.find("skipped " + std::to_string(Demo().skippedColourLines) + " malformed colour lines"),
      std::string::npos)
      << out;
  EXPECT_NE(
      out.find("skipped " + std::to_string(Demo().skippedModelLines) + " malformed model lines"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("3224 objects: " + std::to_string(shapes) + " exported, " +
                     std::to_string(3224 - shapes) + " empty, 0 refused"),
            std::string::npos)
      << out;
  // Not a terminal: no progress line.
  EXPECT_EQ(out.find("objects/s"), std::string::npos) << out;
}

// What a run killed while writing a model file left behind is removed; nothing else is touched.
TEST_F(Model1Test, ASecondRunRewritesNoModelFile) {
  TempDir again;
  fs::copy(Dir(), again.path(), fs::copy_options::recursive);
  const fs::path mine = again / "models" / Demo().modelFiles.front().first;
  std::ofstream(mine, std::ios::binary) << "edited by hand";
  const fs::path leftover = mine.string() + ".facetry-tmp-0123456789abcdef";
  std::ofstream(leftover, std::ios::binary) << "half a model file";
  std::map<std::string, fs::file_time_type> times;
  for (const auto& entry : fs::directory_iterator(again / "models"))
    times[entry.path().filename()] = entry.last_write_time();
  const auto run = RunFacetry({"model1", "--dir", again.path().string(), "--no-window"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("models: 0 files written"), std::string::npos) << run.output;
  EXPECT_EQ(ReadText(mine), "edited by hand");
  EXPECT_FALSE(fs::exists(leftover));
  times.erase(leftover.filename());
  EXPECT_EQ(Names(again / "models").size(), times.size());
  for (const auto& [name, time] : times)
    EXPECT_EQ(fs::last_write_time(again / "models" / name), time) << name;
  for (const auto& entry : fs::directory_iterator(Dir()))
    if (entry.path().filename().string().starts_with("obj_vr_")) {
      EXPECT_EQ(ReadText(again / entry.path().filename()), ReadText(entry.path()));
    }
}

// An object file that already holds what the run writes is left as it is, and listed all the
// same; one that differs is replaced.
TEST_F(Model1Test, ASecondRunReplacesOnlyTheObjectFilesThatDiffer) {
  TempDir again;
  fs::copy(Dir(), again.path(), fs::copy_options::recursive);
  const std::vector<std::string> both = {"model1",      "--dir",    again.path().string(),
                                         "--no-window", "--format", "both"};
  const auto first = RunFacetry(both);  // the .glb files beside the pairs of the run before
  ASSERT_EQ(first.exitCode, 0) << first.output;
  std::map<std::string, std::pair<ino_t, std::string>> files;  // inode, bytes
  for (const auto& entry : fs::directory_iterator(again.path()))
    if (entry.path().filename().string().starts_with("obj_vr_")) {
      struct stat info {};
      ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
      files[entry.path().filename()] = {info.st_ino, ReadText(entry.path())};
    }
  ASSERT_FALSE(files.empty());
  std::set<std::string> damaged;
  for (const char* type : {".obj", ".glb"}) {
    const auto file = std::find_if(files.begin(), files.end(),
                                   [&](const auto& f) { return f.first.ends_with(type); });
    ASSERT_NE(file, files.end()) << type;
    damaged.insert(file->first);
    std::ofstream(again / file->first, std::ios::binary) << "damaged";
  }
  const auto run = RunFacetry(both);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const auto& [name, file] : files) {
    EXPECT_EQ(ReadText(again / name), file.second) << name;
    EXPECT_NE(run.output.find("wrote " + (again / name).string() + "\n"), std::string::npos)
        << name;
    struct stat info {};
    ASSERT_EQ(::stat((again / name).c_str(), &info), 0);
    if (damaged.count(name))
      EXPECT_NE(info.st_ino, file.first) << name << " was not replaced";
    else
      EXPECT_EQ(info.st_ino, file.first) << name << " was written again";
  }
}

TEST_F(Model1Test, AMissingInputStopsTheRunBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> breakIt;
    std::vector<std::string> args;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"no listing", [](const fs::path& d) { fs::remove(d / "vr.txt"); }, {}, {"vr.txt"}},
      {"listing is a folder",
       [](const fs::path& d) {
         fs::remove(d / "vr.txt");
         fs::create_directory(d / "vr.txt");
       },
       {},
       {"vr.txt: a folder, not a file"}},
      {"no picture", [](const fs::path& d) { fs::remove(d / "palette.bmp"); }, {}, {"palette.png"}},
      {"nothing at all",
       [](const fs::path& d) {
         fs::remove(d / "vr.txt");
         fs::remove(d / "palette.bmp");
         fs::remove_all(d / "vr");
       },
       {},
       // Without the listing and the picture as well, only the images are missing.
       {"V60Data needs", "TgpModel needs", "facetry demo"}},
      {"small picture",
       [](const fs::path& d) {
         const auto bmp = demo::EncodeBmp24(demo::Picture(256, 512, 0));
         std::ofstream(d / "small.bmp", std::ios::binary)
             .write(reinterpret_cast<const char*>(bmp.data()),
                    static_cast<std::streamsize>(bmp.size()));
       },
       {"--palette", "small.bmp"},
       {"small.bmp"}},
      {"no model chips",
       [](const fs::path& d) { fs::remove(d / "vr" / "mpr-14893.29"); },
       {},
       {"mpr-14893.29"}},
      // A link would have the model files written into the folder it points to.
      {"models a link",
       [](const fs::path& d) { fs::create_directory_symlink(d / "vr", d / "models"); },
       {},
       {"models is a link"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir copy;
    fs::copy(Pristine(), copy.path(), fs::copy_options::recursive);
    c.breakIt(copy.path());
    const std::set<std::string> before = Names(copy.path());
    const bool hasChips = fs::is_directory(copy / "vr");
    const std::set<std::string> chips = hasChips ? Names(copy / "vr") : std::set<std::string>{};
    std::vector<std::string> args = {"model1", "--dir", copy.path().string(), "--no-window"};
    for (const std::string& arg : c.args)
      args.push_back(arg == "small.bmp" ? (copy / arg).string() : arg);
    const auto run = RunFacetry(args);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    for (const std::string& part : c.says)
      EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    EXPECT_EQ(Names(copy.path()), before);
    if (hasChips) {
      EXPECT_EQ(Names(copy / "vr"), chips);
    }
  }
}

TEST_F(Model1Test, ARefusedObjectEndsTheRunWithExit3AfterTheOthersAreExported) {
  TempDir copy;
  fs::copy(Pristine(), copy.path(), fs::copy_options::recursive);
  // Entry 0's model index becomes 0x00FFFFFF, far past TgpModel. V60Data interleaves its two
  // chips byte by byte: the word's bytes 0 and 2 lie in chip A, 1 and 3 in chip B.
  for (const auto& [chip, bytes] :
       {std::pair{"epr-14882.14", "\xFF\xFF"}, std::pair{"epr-14883.15", "\xFF\x00"}}) {
    std::fstream io(copy / "vr" / chip, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(0x70000);
    io.write(bytes, 2);
    ASSERT_TRUE(io);
  }
  // Files of the refused object from an earlier run go, as one unit.
  for (const char* name : {"obj_vr_00FFFFFF.obj", "obj_vr_00FFFFFF.mtl"})
    std::ofstream(copy / name) << "earlier";
  const auto run = RunFacetry({"model1", "--dir", copy.path().string(), "--no-window"});
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.output.find("table entry 0 at 0x000E0000: Model 1 object 0x00FFFFFF"),
            std::string::npos)
      << run.output;
  const size_t shapes = Demo().objects.size() - 1;
  EXPECT_NE(run.output.find(std::to_string(shapes) + " exported, " +
                            std::to_string(3224 - shapes - 1) + " empty, 1 refused"),
            std::string::npos)
      << run.output;
  EXPECT_FALSE(fs::exists(copy / "obj_vr_00FFFFFF.obj"));
  EXPECT_FALSE(fs::exists(copy / "obj_vr_00FFFFFF.mtl"));
  size_t objects = 0;
  for (const auto& entry : fs::directory_iterator(copy.path()))
    objects += entry.path().filename().string().starts_with("obj_vr_");
  EXPECT_EQ(objects, 2 * shapes);
}

// The progress line counts the files each object is written as.
TEST_F(Model1Test, TheProgressLineCountsTheFilesOfTheFormat) {
  const size_t shapes = Demo().objects.size() - 1;
  for (const auto& [format, files] :
       {std::pair{modOBJ::ExportFormat::gltf, 1}, std::pair{modOBJ::ExportFormat::both, 3}}) {
    TempDir copy;
    fs::copy(Pristine(), copy.path(), fs::copy_options::recursive);
    facetry::Session session(copy.path());
    session.run.exporter.format = format;
    const facetry::app::Model1Inputs inputs =
        facetry::app::CheckModel1Inputs(session.folders, {}, session.tgp);
    std::ostringstream log;
    facetry::app::ExportProgress progress(log, true, nullptr);
    EXPECT_EQ(facetry::app::RunModel1Job(inputs, session.tgp, session.run.sink,
                                         session.run.exporter, progress),
              0)
        << log.str();
    EXPECT_NE(log.str().find(", " + std::to_string(files * shapes) + " files written\n"),
              std::string::npos)
        << log.str();
  }
}

// --- With the viewer ---

// No display for the child, whatever the test runs under: the viewer draws offscreen.
const std::vector<std::string> kHeadless = {"DISPLAY", "WAYLAND_DISPLAY"};

// The obj_vr_* files of `dir`, each held against the same file of the --no-window run.
size_t ExpectObjectsAsWithoutAWindow(const fs::path& dir, const fs::path& windowless) {
  size_t objects = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (!name.starts_with("obj_vr_")) continue;
    ++objects;
    EXPECT_EQ(ReadText(entry.path()), ReadText(windowless / name)) << name;
  }
  return objects;
}

TEST_F(Model1Test, TheViewerShowsTheSetAndWritesWhatTheWindowlessRunWrites) {
  TempDir copy;
  fs::copy(Pristine(), copy.path(), fs::copy_options::recursive);
  const fs::path out = copy / "out" / "model1";
  const fs::path shot = copy / "out" / "set.png";
  // Above the grid of shapes, looking down on it.
  const auto run = RunFacetry(
      {"model1", "--dir", copy.path().string(), "--out", out.string(), "--screenshot",
       shot.string(), "--frames", "2", "--size", "320x180", "--camera", "-2,22,-44,0,0.45"},
      testing_support::WithEnvironment(kHeadless));
  ASSERT_EQ(run.exitCode, 0) << run.output;

  // --out: everything written is there, the data folder is as it was.
  EXPECT_EQ(Names(copy.path()), [&] {
    std::set<std::string> names = Names(Pristine());
    names.insert("out");
    return names;
  }());
  EXPECT_EQ(ExpectObjectsAsWithoutAWindow(out, Dir()), 2 * (Demo().objects.size() - 1));
  for (const char* name : {"tgp_color.bin", "tgp_palette.bin", "v60_data.bin"})
    EXPECT_EQ(ReadText(out / name), ReadText(Dir() / name)) << name;
  EXPECT_EQ(Names(out / "models"), Names(Dir() / "models"));
  const std::string obj = (out / "obj_vr_00000100.obj").string();
  EXPECT_NE(run.output.find("wrote " + obj + "\n"), std::string::npos) << run.output;

  // Not a blank frame: most of it is shapes, in many colours, over the background.
  const Render::Picture picture = Render::ReadScreenshot(shot);
  ASSERT_EQ(picture.width, 320);
  ASSERT_EQ(picture.height, 180);
  const uint8_t* background = &picture.rgb[0];  // the top left corner is sky
  std::set<uint32_t> colours;
  int shapes = 0;
  for (size_t i = 0; i < picture.rgb.size(); i += 3) {
    const uint8_t* p = &picture.rgb[i];
    if (std::equal(p, p + 3, background)) continue;
    ++shapes;
    colours.insert(p[0] | p[1] << 8 | p[2] << 16);
  }
  EXPECT_GT(shapes, 320 * 180 / 5);
  EXPECT_GE(colours.size(), 8u);
}

TEST_F(Model1Test, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--no-window", "--screenshot", "x.png"},
      {"--no-window", "--frames", "2"},
      {"--size", "0x10"},
      {"--camera", "1,2"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> full = {"model1", "--dir", Pristine().string()};
    full.insert(full.end(), args.begin(), args.end());
    const auto run = RunFacetry(full, testing_support::WithEnvironment(kHeadless));
    EXPECT_EQ(run.exitCode, 1) << args[0] << " " << args[1] << "\n" << run.output;
  }
  // A line break in the output folder's name would split the MTL files' map_Kd lines.
  TempDir out;
  const auto broken = RunFacetry(
      {"model1", "--dir", Pristine().string(), "--out", (out / "a\nb").string(), "--no-window"});
  EXPECT_EQ(broken.exitCode, 1) << broken.output;
  EXPECT_NE(broken.output.find("a\\nb has a line break"), std::string::npos) << broken.output;
  EXPECT_TRUE(fs::is_empty(out.path()));
}

// Closing the window ends the walk at the next frame; what was written is whole.
TEST_F(Model1Test, ClosingTheWindowDuringTheWalkKeepsTheObjectsWrittenSoFar) {
  TempDir copy;
  fs::copy(Pristine(), copy.path(), fs::copy_options::recursive);
  facetry::app::ViewerOptions viewer;
  viewer.width = 64;
  viewer.height = 48;
  viewer.offscreen = true;
  facetry::Session session(copy.path());
  const facetry::app::Model1Inputs inputs =
      facetry::app::CheckModel1Inputs(session.folders, {}, session.tgp);
  facetry::app::Window window(viewer, session.run.buckets, session.run.textures);
  window.Open();
  std::ostringstream log;
  facetry::app::ExportProgress progress(log, false, &window);
  int32_t closedAt = -1;
  facetry::app::Model1Hooks hooks{true, [&](const TGP::ObjectReport& report) {
                                    if (report.entry != 1000) return;
                                    SDL_Event quit{};
                                    quit.type = SDL_QUIT;
                                    SDL_PushEvent(&quit);
                                    // The walk looks for events only now and then; look now, so
                                    // that the close is seen after this entry on any machine.
                                    EXPECT_FALSE(progress.Between(true));
                                    closedAt = report.entry;
                                  }};
  EXPECT_EQ(facetry::app::RunModel1Job(inputs, session.tgp, session.run.sink, session.run.exporter,
                                       progress, hooks),
            0)
      << log.str();
  window.Loop();
  EXPECT_TRUE(window.Ended());
  ASSERT_EQ(closedAt, 1000);
  EXPECT_NE(log.str().find("the window was closed: the walk ended after"), std::string::npos)
      << log.str();
  const size_t written = ExpectObjectsAsWithoutAWindow(copy.path(), Dir());
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 2 * (Demo().objects.size() - 1));
  for (const std::string& name : Names(copy.path()))
    EXPECT_EQ(name.find("facetry-"), std::string::npos) << name;
}

}  // namespace
