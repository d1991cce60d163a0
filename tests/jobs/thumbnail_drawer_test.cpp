// The catalogue's drawing on a thread of its own: each object is drawn from the copy handed over,
// with the texture its slot held then, as it would be drawn alone; and a file that cannot be
// written fails the run.
#include "jobs/thumbnail_drawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "base/data_error.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::app::ThumbnailDrawer;
using facetry::app::ThumbnailWriter;

constexpr int32_t kSize = 32;

struct Scene {
  Render::Buckets buckets;
  TextureCache::Cache textures;
};

// The scene holds one square in `slot` at `x`, as the catalogue leaves it after each export.
Render::SceneObject Square(Scene& scene, int32_t address, Render::TextureSlot slot, float x) {
  Render::DropSceneObjects(scene.buckets);
  std::vector<Render::Vertex>& bucket = scene.buckets.SlotVertices[size_t(slot)];
  // Both windings: one of them faces the camera.
  const float corners[12][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1},
                                {0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {1, 1}};
  for (const auto& c : corners) bucket.push_back({x + c[0], c[1], 0, 0xFFFFFFFF, c[0], c[1]});
  scene.buckets.SlotOpaque[size_t(slot)] = true;
  return {address, {{slot, 0, 12}}, {x, 0, 0}, {x + 1, 1, 0}};
}

TextureCache::TextureImage Plain(uint32_t argb) {
  return {4, 4, std::vector<uint32_t>(16, argb)};
}

// One step of a run: what is done to the scene, then the object handed over.
using Step = std::function<Render::SceneObject(Scene&)>;

const std::vector<Step>& Steps() {
  static const std::vector<Step> steps = {
      [](Scene& s) {
        s.textures.Textures[1] = Plain(0xFFFF0000);
        return Square(s, 1, 1, 0);
      },
      [](Scene& s) { return Square(s, 2, 0, 3); },
      [](Scene& s) {
        // The slot is taken back and holds another texture: the next square is green.
        Render::ClearSlots(s.buckets, 1);
        s.textures.Textures[1] = Plain(0xFF00FF00);
        return Square(s, 3, 1, 0);
      },
  };
  return steps;
}

std::thread NoThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The files of a run of `steps` (only those in `only`, the others done to the scene alone).
std::map<std::string, std::vector<uint8_t>> DrawnFiles(const std::vector<size_t>& only,
                                                       bool thread) {
  testing_support::TempDir dir;
  fs::create_directory(dir.path() / "3d");
  Scene scene;
  {
    ThumbnailWriter writer(dir.path());
    ThumbnailDrawer drawer(writer, "3d", kSize);
    if (!thread) drawer.startThread = NoThread;
    std::string why;
    drawer.Open(why);
    std::vector<size_t> results;
    for (size_t k = 0; k < Steps().size(); ++k) {
      const Render::SceneObject object = Steps()[k](scene);
      if (std::find(only.begin(), only.end(), k) == only.end()) continue;
      results.push_back(
          drawer.Add("o" + std::to_string(k), scene.buckets, scene.textures, object, false));
      // The scene changes at once: the drawing has a copy.
      Render::DropSceneObjects(scene.buckets);
    }
    drawer.Finish();
    for (const size_t r : results) EXPECT_TRUE(drawer.Result(r).view);
    writer.Finish();
  }
  std::map<std::string, std::vector<uint8_t>> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), dir.path()).string()] =
          facetry::files::ReadRegularFile(entry.path(), 1 << 20);
  return files;
}

TEST(ThumbnailDrawer, EachObjectIsDrawnAsAloneWithTheTextureItsSlotHeldThen) {
  for (const bool thread : {true, false}) {
    SCOPED_TRACE(thread ? "on its own thread" : "no thread could be started");
    const auto together = DrawnFiles({0, 1, 2}, thread);
    for (size_t k = 0; k < Steps().size(); ++k)
      EXPECT_TRUE(together.count("3d/o" + std::to_string(k) + ".js")) << k;
    for (size_t k = 0; k < Steps().size(); ++k) {
      const auto alone = DrawnFiles({k}, thread);
      for (const auto& [name, bytes] : alone) {
        ASSERT_TRUE(together.count(name)) << name;
        EXPECT_EQ(together.at(name), bytes) << name;
      }
    }
    if (together.count("o0.png") && together.count("o2.png")) {
      EXPECT_NE(together.at("o0.png"), together.at("o2.png")) << "the slot's new texture";
    }
  }
}

TEST(ThumbnailDrawer, AFileThatCannotBeWrittenIsThrownToTheExport) {
  testing_support::TempDir dir;
  fs::create_directory(dir.path() / "3d");
  facetry::files::SetFaultHook([](facetry::files::Step step, const fs::path& path) {
    return step == facetry::files::Step::Write && path.string().find("o1.js") != std::string::npos
               ? EIO
               : 0;
  });
  Scene scene;
  try {
    ThumbnailWriter writer(dir.path());
    ThumbnailDrawer drawer(writer, "3d", kSize);
    std::string why;
    drawer.Open(why);
    for (int k = 0; k < 6; ++k) {
      const Render::SceneObject object = Square(scene, k, 0, float(k));
      drawer.Add("o" + std::to_string(k), scene.buckets, scene.textures, object, false);
    }
    drawer.Finish();
    ADD_FAILURE() << "the failed write was not reported";
  } catch (const facetry::DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::WriteFailed);
    EXPECT_NE(std::string(e.what()).find("o1.js"), std::string::npos) << e.what();
  }
  facetry::files::SetFaultHook(nullptr);
}

}  // namespace
