// The catalogue's files: encoded beside the caller, put in place in the order added, made
// durable with one sync for all of them, and none left when one of them fails.
#include "jobs/thumbnail_writer.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "base/data_error.h"
#include "sys/files.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using facetry::files::Step;

// Keeps a fault hook in place for one scope. The destructor takes it out however the scope is
// left, by an exception too, so that it cannot act on the file steps of a later test. It sets no
// hook rather than the one before, so guards do not nest.
struct HookGuard {
  explicit HookGuard(facetry::files::FaultHook hook) {
    facetry::files::SetFaultHook(std::move(hook));
  }
  ~HookGuard() { facetry::files::SetFaultHook(nullptr); }
};

// A picture of its own for each k: a gradient, so that the encoder cannot take it as one colour.
Render::Picture Numbered(int k) {
  Render::Picture picture{24, 16, std::vector<uint8_t>(24 * 16 * 3)};
  // The value wraps at 256, and byte 7 is k + 1, so no two of the pictures used here are equal: a
  // file holding another's picture is noticed.
  for (size_t p = 0; p < picture.rgb.size(); ++p) picture.rgb[p] = uint8_t(p * (k + 1) / 7);
  return picture;
}

std::vector<uint8_t> LoadRgb(const fs::path& file) {
  int width = 0, height = 0, channels = 0;
  // Three channels are asked for whatever the file holds, to compare with Picture::rgb byte for
  // byte.
  stbi_uc* data = stbi_load(file.c_str(), &width, &height, &channels, 3);
  // A missing or unreadable file gives an empty vector, which equals no picture and so fails the
  // comparison.
  if (!data) return {};
  std::vector<uint8_t> rgb(data, data + size_t(width) * size_t(height) * 3);
  stbi_image_free(data);
  return rgb;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

// Throws what std::thread throws when the system has no thread to give.
std::thread NoThread(std::function<void()>) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

TEST(ThumbnailWriter, EveryFileInPlaceAfterOneSyncWithWorkersOrWithout) {
  for (const bool threads : {true, false}) {
    SCOPED_TRACE(threads ? "worker threads" : "no thread could be started");
    testing_support::TempDir dir;
    // Atomic, as the hook runs on whichever thread does the file step.
    std::atomic<int> syncs = 0;
    const HookGuard hook([&](Step step, const fs::path&) {
      if (step == Step::Sync || step == Step::SyncAll) ++syncs;
      return 0;
    });
    std::vector<std::string> expected;
    {
      facetry::app::ThumbnailWriter writer(dir.path());
      if (!threads) writer.startWorker = NoThread;
      for (int k = 0; k < 12; ++k) {
        expected.push_back("p" + std::to_string(10 + k) + ".png");
        writer.Add(expected.back(), Numbered(k));
      }
      const std::string page = "<html></html>";
      writer.Add("index.html",
                 std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
      expected.push_back("index.html");
      writer.Finish();
      EXPECT_EQ(writer.names(), expected);
    }
    // On a kernel whose syncfs reports no write-back error, each file is synced on its own.
    EXPECT_EQ(syncs.load(), facetry::files::SyncAllReportsErrors() ? 1 : 13)
        << "one sync for all the files, none for each";
    // Sorted only after names() was compared in the order added: index.html, added last, comes
    // first here.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir.path()), expected) << "no temporary file is left";
    for (int k = 0; k < 12; ++k)
      EXPECT_EQ(LoadRgb(dir.path() / ("p" + std::to_string(10 + k) + ".png")), Numbered(k).rgb)
          << k;
  }
}

TEST(ThumbnailWriter, AFileThatCannotBeWrittenLeavesNoneOfThem) {
  testing_support::TempDir dir;
  const HookGuard hook([](Step step, const fs::path& path) {
    // A prefix, so that a temporary name that begins with the final one matches as well.
    return step == Step::Write && path.filename().string().starts_with("p3.png") ? EIO : 0;
  });
  // The error may come from an Add or from Finish. Either way the writer is destroyed before the
  // handler runs, so the folder is looked at after its clean-up.
  try {
    facetry::app::ThumbnailWriter writer(dir.path());
    for (int k = 0; k < 8; ++k) writer.Add("p" + std::to_string(k) + ".png", Numbered(k));
    writer.Finish();
    ADD_FAILURE() << "the failed write was not reported";
  } catch (const facetry::DataError& e) {
    EXPECT_EQ(e.fault(), facetry::Fault::WriteFailed);
    EXPECT_NE(std::string(e.what()).find("p3.png"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{});
}

}  // namespace
