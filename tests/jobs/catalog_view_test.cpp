// The catalogue of the demo set as a browser and other programs see it: the 3D view of the page
// in headless chromium against the program's own thumbnails, the filter, and a moved catalogue
// read by assimp.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

constexpr int kSize = 128;

// Standard output of a shell command, and its exit status.
std::string Output(const std::string& command, int& status) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  status = ::pclose(pipe);
  return out;
}

bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> Rgb(const fs::path& file, int& width, int& height) {
  int channels = 0;
  stbi_uc* data = stbi_load(file.c_str(), &width, &height, &channels, 3);
  if (!data) return {};
  std::vector<uint8_t> rgb(data, data + size_t(width) * size_t(height) * 3);
  stbi_image_free(data);
  return rgb;
}

class CatalogView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    ASSERT_EQ(RunFacetry({"demo", Data().string()}).exitCode, 0);
    const auto run = RunFacetry({"catalog", "--dir", Data().string(), "--out", Out().string(),
                                 "--size", std::to_string(kSize)});
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  static void TearDownTestSuite() { delete folder_; }
  static fs::path Data() { return folder_->path() / "data"; }
  static fs::path Out() { return folder_->path() / "out"; }
  static fs::path Page() { return Out() / "catalog" / "index.html"; }
  // chromium evaluating `expression` in the page; with `picture`, the PNG it returns is
  // written there.
  static std::string InBrowser(const std::string& expression, const fs::path& picture = {}) {
    const fs::path script = fs::path(FACETRY_TEST_DATA).parent_path() / "support" / "page_view.js";
    std::string command = "timeout 120 node '" + script.string() +
                          "' \"$(command -v chromium)\" '" + Page().string() + "' \"" + expression +
                          "\"";
    if (!picture.empty()) command += " '" + picture.string() + "'";
    int status = -1;
    std::string out = Output(command, status);
    EXPECT_EQ(status, 0) << command << "\n" << out;
    return out;
  }
  static bool HaveBrowser() {
    if (OnPath("chromium") && OnPath("node")) return true;
    // CI installs chromium (scripts/setup --tests): there it must not be skipped.
    const char* ci = std::getenv("CI");
    EXPECT_FALSE(ci && std::string(ci) == "true") << "chromium or node is missing in CI";
    return false;
  }
  static TempDir* folder_;
};
TempDir* CatalogView::folder_ = nullptr;

// The page's WebGL view from the thumbnail's camera and the device's thumbnail rasterize alike:
// a pixel agrees when no channel differs by more than 2 (rounding of the blended windows).
TEST_F(CatalogView, TheThreeDViewInABrowserAgreesWithTheThumbnail) {
  if (!HaveBrowser())
    GTEST_SKIP() << "chromium or node is not installed: the 3D view is not checked";
  TempDir shots;
  for (const std::string stem : {"obj_daytona_0283FBB4", "obj_vr_00000100"}) {
    const fs::path shot = shots / (stem + ".png");
    InBrowser("catalogView.picture('" + stem + "', " + std::to_string(kSize) + ", " +
                  std::to_string(kSize) + ")",
              shot);
    int w = 0, h = 0, tw = 0, th = 0;
    const std::vector<uint8_t> view = Rgb(shot, w, h);
    const std::vector<uint8_t> thumbnail = Rgb(Out() / "catalog" / (stem + ".png"), tw, th);
    ASSERT_EQ(w, kSize) << stem;
    ASSERT_EQ(h, kSize) << stem;
    ASSERT_EQ(view.size(), thumbnail.size()) << stem;
    int agree = 0, clear = 0;
    for (size_t p = 0; p < view.size(); p += 3) {
      bool same = true;
      for (size_t c = 0; c < 3; ++c) same = same && std::abs(view[p + c] - thumbnail[p + c]) <= 2;
      agree += same;
      clear += view[p] == 0 && view[p + 1] == 0 && view[p + 2] == 128;
    }
    const double share = double(agree) / double(kSize * kSize);
    std::printf("%s: %.2f%% of pixels agree\n", stem.c_str(), 100 * share);
    EXPECT_GE(share, 0.97) << stem;
    EXPECT_LT(clear, kSize * kSize * 9 / 10) << stem << ": the view shows the object";
  }
}

TEST_F(CatalogView, TheFilterFindsNamesAndTheCountsFollowIt) {
  if (!HaveBrowser())
    GTEST_SKIP() << "chromium or node is not installed: the filter is not checked";
  const std::string out = InBrowser(
      "(function () {"
      "  var box = document.getElementById('filter'), seen = [];"
      "  ['box', '0283fbb4', 'no such thing'].forEach(function (text) {"
      "    box.value = text; box.dispatchEvent(new Event('input'));"
      "    seen.push([].slice.call(document.querySelectorAll('.card')).filter(function (c) {"
      "      return !c.hidden; }).length, document.querySelector('.count').textContent,"
      "      document.getElementById('nomatch').hidden);"
      "  });"
      "  return seen.join('|');"
      "})()");
  // Boxes: 24 Model 1 objects named "Box ..."; the car by its address; nothing, said so.
  EXPECT_EQ(out, "\"24|0 of 1 object|true|1|1 object|true|0|0 of 1 object|false\"\n");
}

TEST_F(CatalogView, CardsShowTheNamesOfTheModelFiles) {
  const std::string page = ReadText(Page());
  const size_t card = page.find("id=\"obj_vr_00000100\"");
  ASSERT_NE(card, std::string::npos);
  const std::string text = page.substr(card, page.find("</figure>", card) - card);
  EXPECT_NE(text.find("<span class=\"label\">Box 0</span>"), std::string::npos) << text;
}

// A catalogue copied elsewhere: its MTL files name their textures beside them, and assimp finds
// every one.
TEST_F(CatalogView, AMovedCatalogueKeepsItsTextures) {
  TempDir moved;
  fs::copy(Out(), moved / "copy", fs::copy_options::recursive);
  fs::remove_all(Out() / "never");  // nothing of the old place is needed
  const std::string mtl = ReadText(moved / "copy" / "obj_daytona_0283FBB4.mtl");
  EXPECT_EQ(mtl.find("Ke "), std::string::npos) << mtl;
  EXPECT_EQ(mtl.find(Out().string()), std::string::npos) << mtl;
  EXPECT_NE(mtl.find("map_d "), std::string::npos) << mtl;
  if (!OnPath("assimp")) GTEST_SKIP() << "assimp is not installed: the MTL is not read back";
  int status = -1;
  const std::string info = Output(
      "assimp info '" + (moved / "copy" / "obj_daytona_0283FBB4.obj").string() + "' 2>&1", status);
  ASSERT_EQ(status, 0) << info;
  const size_t refs = info.find("Texture Refs:");
  ASSERT_NE(refs, std::string::npos) << info;
  int found = 0;
  for (size_t at = info.find('\'', refs); at != std::string::npos && at < info.find("Node", refs);
       at = info.find('\'', info.find('\'', at + 1) + 1)) {
    const std::string name = info.substr(at + 1, info.find('\'', at + 1) - at - 1);
    EXPECT_TRUE(fs::is_regular_file(moved / "copy" / name)) << name;
    ++found;
  }
  EXPECT_EQ(found, 9) << info;  // six textures, three of them also as map_d
}

}  // namespace
