// `facetry catalog` on a data folder whose Model 2 set holds several planted objects beside the
// demo vr set, one of whose objects is refused: the page, its thumbnails and links, the data
// folder left alone, the catalogue replaced whole, and the page in a real browser.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "demo/planted_set.h"
#include "export/object_files.h"
#include "jobs/catalog_page.h"
#include "jobs/session.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadText;
using testing_support::RunFacetry;
using testing_support::TempDir;

// The viewer's clear colour.
constexpr uint8_t kClear[3] = {0, 0, 128};

struct Rgba {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;  // 4 bytes a pixel
  const uint8_t* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 4]; }
};

// Any PNG (the thumbnails are indexed where they can be), as RGBA.
Rgba Load(const fs::path& file) {
  Rgba picture;
  int channels = 0;
  stbi_uc* data = stbi_load(file.c_str(), &picture.width, &picture.height, &channels, 4);
  if (!data) return picture;
  picture.pixels.assign(data, data + size_t(picture.width) * picture.height * 4);
  stbi_image_free(data);
  return picture;
}

bool IsClear(const uint8_t* p) {
  return p[0] == kClear[0] && p[1] == kClear[1] && p[2] == kClear[2];
}

// Every data-name of the page, counted.
std::map<std::string, int> Cards(const std::string& page) {
  std::map<std::string, int> cards;
  const std::regex card("<figure class=\"card[^\"]*\" data-name=\"([0-9A-F]{8})\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), card); it != std::sregex_iterator();
       ++it)
    ++cards[(*it)[1]];
  return cards;
}

std::vector<std::string> Attributes(const std::string& page, const std::string& name) {
  std::vector<std::string> values;
  const std::regex attribute(" " + name + "=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), attribute);
       it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1]);
  return values;
}

// Every file below `folder` with its size and change time: what "nothing written" compares.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string state = "folder";
    if (entry.is_regular_file())
      state = std::to_string(entry.file_size()) + "@" +
              std::to_string(entry.last_write_time().time_since_epoch().count());
    files[fs::relative(entry.path(), folder).string()] = state;
  }
  return files;
}

class CatalogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new TempDir();
    set_ = new demo::PlantedSet(demo::BuildPlantedSet());
    const auto written = RunFacetry({"demo", Data().string()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    demo::WriteModel2Files(Data(), *set_->demo.images);
    // Table entry 0's model index becomes 0x00FFFFFF, far past TgpModel: that object is refused.
    // V60Data interleaves its two chips byte by byte.
    for (const auto& [chip, bytes] :
         {std::pair{"epr-14882.14", "\xFF\xFF"}, std::pair{"epr-14883.15", "\xFF\x00"}}) {
      std::fstream io(Data() / "vr" / chip, std::ios::in | std::ios::out | std::ios::binary);
      io.seekp(0x70000);
      io.write(bytes, 2);
      ASSERT_TRUE(io);
      // Entries 14 to 18 (empty ones) name the model of entry 13, the first shape, and its
      // colours again: its file is written by six entries. An entry's 16 bytes are 8 of each chip.
      char shape[8];
      io.seekg(0x70000 + 8 * 13);
      io.read(shape, 8);
      for (int entry = 14; entry < 19; ++entry) {
        io.seekp(0x70000 + 8 * entry);
        io.write(shape, 8);
      }
      ASSERT_TRUE(io);
    }
    before_ = new std::map<std::string, std::string>(Snapshot(Data()));
    run_ = new testing_support::RunResult(
        RunFacetry({"catalog", "--dir", Data().string(), "--out", Out().string(), "--size", "96"}));
  }
  static void TearDownTestSuite() {
    delete run_;
    delete before_;
    delete set_;
    delete folder_;
  }
  static fs::path Data() { return folder_->path() / "data"; }
  static fs::path Out() { return folder_->path() / "out"; }
  static fs::path Catalog() { return Out() / "catalog"; }
  static TempDir* folder_;
  static demo::PlantedSet* set_;
  static std::map<std::string, std::string>* before_;
  static testing_support::RunResult* run_;
};
TempDir* CatalogTest::folder_ = nullptr;
demo::PlantedSet* CatalogTest::set_ = nullptr;
std::map<std::string, std::string>* CatalogTest::before_ = nullptr;
testing_support::RunResult* CatalogTest::run_ = nullptr;

TEST_F(CatalogTest, ThePageShowsEveryObjectOnceWithItsPictureAndFiles) {
  ASSERT_EQ(run_->exitCode, 3) << "an object is refused\n" << run_->output;
  EXPECT_EQ(Snapshot(Data()), *before_) << "nothing is written into the data folder";
  const std::string page = ReadText(Catalog() / "index.html");

  // Every object once: the Model 2 objects the scan finds, the 119 of the vr set and the refused
  // one.
  const std::map<std::string, int> cards = Cards(page);
  for (const int32_t address : set_->good) EXPECT_EQ(cards.count(modOBJ::AddressText(address)), 1u);
  const std::string bad = "00FFFFFF";
  ASSERT_EQ(cards.count(bad), 1u);
  for (const auto& [name, count] : cards) EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(cards.size(), set_->good.size() + 119 + 1);
  EXPECT_LT(page.find("id=\"model2\""), page.find("id=\"model1\""));
  EXPECT_EQ(page.find("://"), std::string::npos) << "nothing is fetched from elsewhere";
  EXPECT_EQ(page.find("\"//"), std::string::npos) << "nothing is fetched from elsewhere";

  // The refused object: its entry says why, without a picture or a link.
  const size_t card = page.find("data-name=\"" + bad + "\"");
  const std::string refused = page.substr(card, page.find("</figure>", card) - card);
  EXPECT_EQ(refused.find("<img"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("href"), std::string::npos) << refused;
  EXPECT_NE(refused.find("refused: table entry 0 at 0x000E0000: Model 1 object 0x00FFFFFF"),
            std::string::npos)
      << refused;

  // One card for the file that six table entries write.
  EXPECT_NE(page.find("; used by 6 table entries"), std::string::npos);
  size_t shared = 0;
  for (size_t at = 0; (at = page.find("used by ", at)) != std::string::npos; ++at) ++shared;
  EXPECT_EQ(shared, 1u);

  // Every picture is a thumbnail of the size asked for that shows its object.
  const std::vector<std::string> pictures = Attributes(page, "src");
  EXPECT_EQ(pictures.size(), cards.size() - 1);
  for (const std::string& name : pictures) {
    const Rgba picture = Load(Catalog() / name);
    ASSERT_EQ(picture.width, 96) << name;
    ASSERT_EQ(picture.height, 96) << name;
    int drawn = 0;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x) drawn += !IsClear(picture.At(x, y));
    EXPECT_GT(drawn, 96 * 96 / 20) << name << " shows little more than the clear colour";
    EXPECT_TRUE(IsClear(picture.At(0, 0))) << name << ": the object is framed, not cut";
  }
  // Every link resolves, relative to the page: a file, or a card whose 3D view is in 3d/; the
  // thumbnails, the page and the 3D views are all the folder holds.
  const std::vector<std::string> links = Attributes(page, "href");
  EXPECT_EQ(links.size(), 2 + 4 * (cards.size() - 1))
      << "the sections, then the 3D view, obj, mtl and glb";
  size_t views = 0;
  for (const std::string& link : links) {
    if (!link.starts_with("#")) {
      EXPECT_TRUE(fs::is_regular_file(Catalog() / link)) << link;
    } else if (link != "#model1" && link != "#model2") {
      EXPECT_NE(page.find("id=\"" + link.substr(1) + "\""), std::string::npos) << link;
      EXPECT_TRUE(fs::is_regular_file(Catalog() / "3d" / (link.substr(1) + ".js"))) << link;
      ++views;
    }
  }
  EXPECT_EQ(views, cards.size() - 1);
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(Catalog()))
    names.insert(fs::relative(entry.path(), Catalog()).string());
  EXPECT_EQ(names.size(), pictures.size() + 1 + 1 + views);
}

TEST_F(CatalogTest, ASecondRunReplacesTheCatalogueWholeAndRefusesFolderContentsOfOthers) {
  testing_support::WriteBytes(Catalog() / "obj_vr_0000ABCD.png", {1, 2, 3});  // a stale one
  // What a run killed while building its catalogue leaves: the next start removes it.
  const fs::path unfinished = Out() / "catalog.facetry-tmp-0123456789abcdef";
  fs::create_directory(unfinished);
  testing_support::WriteBytes(unfinished / "obj_vr_00000100.png", {1, 2, 3});
  const auto again =
      RunFacetry({"catalog", "--dir", Data().string(), "--out", Out().string(), "--size", "32"});
  ASSERT_EQ(again.exitCode, 3) << again.output;
  EXPECT_FALSE(fs::exists(Catalog() / "obj_vr_0000ABCD.png"));
  EXPECT_FALSE(fs::exists(unfinished));
  EXPECT_EQ(Load(Catalog() / ("obj_daytona_" + modOBJ::AddressText(set_->good[0]) + ".png")).width,
            32);
  for (const auto& entry : fs::directory_iterator(Out()))
    EXPECT_EQ(entry.path().filename().string().find(".facetry-tmp-"), std::string::npos)
        << entry.path();

  testing_support::WriteBytes(Catalog() / "notes.txt", {'m', 'i', 'n', 'e'});
  const std::string page = ReadText(Catalog() / "index.html");
  const auto refused = RunFacetry({"catalog", "--dir", Data().string(), "--out", Out().string()});
  EXPECT_EQ(refused.exitCode, 4) << refused.output;
  EXPECT_NE(refused.standardError.find("notes.txt"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadText(Catalog() / "index.html"), page);
  fs::remove(Catalog() / "notes.txt");
}

// Without an OpenGL context (SDL's dummy driver has none) the page is still written: every card
// says why it has no picture.
TEST_F(CatalogTest, WithoutOpenGLThePageListsTheObjectsWithoutPictures) {
  TempDir out;
  const auto run = RunFacetry({"catalog", "--dir", Data().string(), "--out", out.path().string()},
                              testing_support::WithEnvironment({"SDL_VIDEODRIVER=dummy"}));
  EXPECT_EQ(run.exitCode, 3) << run.output;
  EXPECT_NE(run.standardError.find("warning: the thumbnails cannot be drawn"), std::string::npos)
      << run.output;
  const std::string page = ReadText(out / "catalog" / "index.html");
  EXPECT_EQ(Cards(page).size(), set_->good.size() + 119 + 1);
  EXPECT_EQ(page.find("<img src"), std::string::npos);
  size_t notes = 0;
  for (size_t at = 0; (at = page.find(">no picture: ", at)) != std::string::npos; ++at) ++notes;
  EXPECT_EQ(notes, set_->good.size() + 119);
}

TEST(CatalogPage, TextIsEscapedAndARefusedEntryHasNoPicture) {
  facetry::app::CatalogSection section{"model2", "Model 2 <set>", "", {}};
  section.entries.push_back(
      {"0000BEEF", 0, 0, {}, "", "refused: <script>x</script> & \"y\"", true});
  const std::string page = facetry::app::CatalogPage("a & b", {section}, 64);
  EXPECT_EQ(page.find("<script>x"), std::string::npos);
  EXPECT_EQ(page.find(" data-v>"), std::string::npos) << "no 3D view";
  EXPECT_NE(page.find("refused: &lt;script&gt;x&lt;/script&gt; &amp; &quot;y&quot;"),
            std::string::npos);
  EXPECT_NE(page.find("<title>a &amp; b</title>"), std::string::npos);
  EXPECT_EQ(page.find("<img src"), std::string::npos);
}

// The page declares UTF-8: a Latin-1 folder name ("caf\xE9") in its title, heading, messages and
// notes becomes U+FFFD there, and nothing of the page is left that is not UTF-8.
TEST(CatalogPage, BytesThatAreNotUtf8AreReplaced) {
  facetry::app::CatalogSection section{
      "model1", "Model 1 caf\xE9", "vr.txt missing in caf\xE9/", {}};
  facetry::app::CatalogSection cards{"model2", "Model 2", "", {}};
  cards.entries.push_back({"0000BEEF", 0, 0, {}, "", "no picture: caf\xE9 \xE2\x82", false});
  const std::string page =
      facetry::app::CatalogPage("Facetry catalogue: caf\xE9 \xC3\xA9", {cards, section}, 64);
  EXPECT_EQ(facetry::ValidUtf8(page), page);
  EXPECT_NE(page.find("<title>Facetry catalogue: caf\uFFFD \u00E9</title>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("<h1>Facetry catalogue: caf\uFFFD \u00E9</h1>"), std::string::npos);
  EXPECT_NE(page.find(">Model 1 caf\uFFFD</h2>"), std::string::npos);
  EXPECT_NE(page.find("<p>vr.txt missing in caf\uFFFD/</p>"), std::string::npos);
  EXPECT_NE(page.find("no picture: caf\uFFFD \uFFFD\uFFFD</div>"), std::string::npos);
}

// The page in a real browser: not blank, and the thumbnails stand in a grid of several columns.
TEST_F(CatalogTest, ABrowserDrawsThePageAsAGrid) {
  if (std::system("command -v chromium >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "chromium is not installed (scripts/setup --tests installs it); the page "
                    "is not checked in a browser";
  TempDir profile;
  const fs::path shot = profile / "page.png";
  // Without the sandbox only as root, where chromium refuses to start with it.
  const std::string command =
      std::string("timeout 120 chromium --headless ") + (::geteuid() == 0 ? "--no-sandbox " : "") +
      "--disable-gpu --hide-scrollbars --disable-background-networking "
      "--disable-component-update --disable-sync --no-first-run --user-data-dir='" +
      (profile / "profile").string() +
      "' --window-size=1000,700 "
      "--screenshot='" +
      shot.string() + "' 'file://" + (Catalog() / "index.html").string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const Rgba picture = Load(shot);
  ASSERT_EQ(picture.width, 1000);
  std::set<uint32_t> colours;
  int bestRow = 0;
  for (int y = 0; y < picture.height; ++y) {
    // Thumbnails side by side: a row through their top margins crosses one long run of the
    // clear colour per column.
    int runs = 0, run = 0;
    for (int x = 0; x <= picture.width; ++x) {
      const uint8_t* p = x < picture.width ? picture.At(x, y) : nullptr;
      if (p) colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
      if (p && IsClear(p)) {
        ++run;
        continue;
      }
      runs += run >= 60;
      run = 0;
    }
    bestRow = std::max(bestRow, runs);
  }
  EXPECT_GT(colours.size(), 20u) << "a blank page";
  EXPECT_GE(bestRow, 3) << "no row of thumbnails side by side";
}

// Anything but a folder at the temporary name of a catalogue is not a catalogue this program
// left: the start's repair leaves it as it is, with a warning, whatever it is.
TEST(CatalogRepair, LeavesFilesLinksAndFifosAtATemporaryNameAndSaysSo) {
  TempDir out;
  const std::string prefix = (out / "catalog.facetry-tmp-").string();
  const fs::path file = prefix + "000000000000000a", link = prefix + "000000000000000b",
                 fifo = prefix + "000000000000000c";
  testing_support::WriteBytes(file, {'x'});
  fs::create_symlink(file, link);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ostringstream log;
  facetry::RepairOutputFolder(out.path(), log);
  for (const fs::path& left : {file, link, fifo}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(left))) << left;
    EXPECT_NE(log.str().find("warning: " + left.string()), std::string::npos) << log.str();
  }
}

}  // namespace
