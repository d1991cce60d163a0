// The one test of the real window on an X server: facetry runs under its own Xvfb, xdotool
// double-clicks, drags, types and presses Escape, and the screenshot written on Escape must show
// the camera those inputs give. Skipped when Xvfb or xdotool is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "demo/demo_set.h"
#include "demo/planted_set.h"
#include "render/view.h"
#include "support/picture_differences.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Render::Picture;
using Render::ReadScreenshot;
using testing_support::Differences;
using testing_support::RunFacetry;
using testing_support::TempDir;

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string dirs = path;
  for (size_t start = 0; start <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', start), dirs.size());
    if (::access((dirs.substr(start, colon - start) + "/" + program).c_str(), X_OK) == 0)
      return true;
    start = colon + 1;
  }
  return false;
}

// Starts `argv` with `environment` added; its output goes to `log`. Returns the child's pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            const fs::path& log, int keepFd = -1) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::dup2(out, 1);
  ::dup2(out, 2);
  for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
  ::execvp(args[0], args.data());
  ::_exit(127);
}

// Waits for `pid` to end and returns its exit code; -1 when it had to be killed after `limit`
// (a hung child fails the case instead of hanging the tests).
int Wait(pid_t pid, std::chrono::seconds limit) {
  std::mutex mutex;
  std::condition_variable endedOrLate;
  bool ended = false, killed = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!endedOrLate.wait_for(lock, limit, [&] { return ended; })) {
      killed = true;
      ::kill(pid, SIGKILL);
    }
  });
  // Seen ended but not yet reaped, so the watchdog never signals a pid given to another process.
  siginfo_t info{};
  while (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
  }
  endedOrLate.notify_one();
  watchdog.join();
  int status = 0;
  ::waitpid(pid, &status, 0);
  return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// xdotool with `args`; returns what it printed. Xvfb now and then refuses a connection when
// clients come and go quickly; xdotool then does nothing, so it is simply run again.
std::string Xdotool(const std::vector<std::string>& args, const std::string& display,
                    const fs::path& folder) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const fs::path out = folder / "xdotool.out";
  std::string printed;
  for (int attempt = 0; attempt < 5; ++attempt) {
    fs::remove(out);
    Wait(Spawn(argv, {"DISPLAY=" + display}, out), std::chrono::seconds(120));
    printed = testing_support::ReadText(out);
    if (printed.find("Can't open display") == std::string::npos) break;
  }
  return printed;
}

// An X server on a display number it picks itself; stopped with the object.
class Xvfb {
 public:
  explicit Xvfb(const fs::path& folder) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "640x480x24",
                  "-dpi", "96", "-nolisten", "tcp"},
                 {}, folder / "xvfb.log", fds[1]);
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&wait, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      Wait(pid_, std::chrono::seconds(5));
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs the viewer on `display` from `camera`; one xdotool waits for its loop to run (the caption
// shows "frames - textures" from the first timer tick on), focuses it, plays `script` (WINDOW
// stands for the window) and presses Escape; returns the screenshot written on Escape, which is
// drawn as the viewer ends and so shows every input before it. `played` takes what xdotool
// printed.
Picture Drive(const std::string& display, const fs::path& data, const fs::path& folder,
              const std::string& camera, std::vector<std::string> script,
              const std::vector<std::string>& more = {}, std::string* played = nullptr) {
  const fs::path shot = folder / "escape.png", log = folder / "viewer.log";
  fs::remove(shot);
  fs::remove(log);
  std::vector<std::string> argv = {FACETRY_EXE, "--dir", data.string(),  "--size",     "320x240",
                                   "--camera",  camera,  "--screenshot", shot.string()};
  argv.insert(argv.end(), more.begin(), more.end());
  // Two clicks are a double-click however long a loaded machine takes between them.
  const pid_t viewer =
      Spawn(argv, {"DISPLAY=" + display, "SDL_MOUSE_DOUBLE_CLICK_TIME=600000"}, log);
  for (std::string& word : script)
    if (word == "WINDOW") word = "%1";
  script.insert(script.begin(),
                {"search", "--sync", "--name", "^[0-9]+ - 6$", "windowfocus", "--sync", "%1"});
  script.insert(script.end(), {"key", "Escape"});
  const std::string printed = Xdotool(script, display, folder);
  if (played) *played = printed;
  EXPECT_EQ(Wait(viewer, std::chrono::seconds(60)), 0) << "xdotool: " << printed << "\n"
                                                       << testing_support::ReadText(log);
  if (!fs::exists(shot)) return {};
  return ReadScreenshot(shot);
}

TEST(WindowOnXvfb, DragKeysAndDoubleClickReachTheCameraAndEscapeWritesTheScreenshot) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  TempDir folder;
  const fs::path data = folder / "demo";
  fs::create_directories(data);
  demo::WriteDemoSet(data);
  auto reference = [&](const std::string& camera, const std::string& name) {
    const auto run = RunFacetry({"--dir", data.string(), "--camera", camera, "--frames", "2",
                                 "--size", "320x240", "--screenshot", (folder / name).string()},
                                testing_support::WithEnvironment({"DISPLAY", "WAYLAND_DISPLAY"}));
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return ReadScreenshot(folder / name);
  };
  // A drag of 100 pixels at 96 dpi turns by 100 x 15 x 0.0001 radian; a double-click puts the
  // camera at (0, 0, -1) with both angles 0.
  const Picture start = reference("0,1,-5,0,0", "start.png");
  const Picture turned = reference("0,1,-5,0.15,0", "turned.png");
  const Picture reset = reference("0,0,-1,0,0", "reset.png");
  const int pixels = start.width * start.height;
  ASSERT_GT(Differences(start, turned), pixels / 20) << "the turn must show";
  ASSERT_GT(Differences(start, reset), pixels / 20) << "the reset must show";

  Xvfb server(folder.path());
  ASSERT_FALSE(server.display().empty()) << testing_support::ReadText(folder / "xvfb.log");
  // clang-format off
  // The first move with the button down only records where the pointer is; the second turns.
  // "-" then "+" switch the depth test off and on again.
  const Picture dragged = Drive(server.display(), data, folder.path(), "0,1,-5", {
      "mousemove", "--window", "WINDOW", "100", "100",
      "mousedown", "1",
      "mousemove", "--window", "WINDOW", "101", "100",
      "mousemove", "--window", "WINDOW", "201", "100",
      "mouseup", "1",
      "key", "minus", "plus"});
  const Picture clicked = Drive(server.display(), data, folder.path(), "3,2,-8,0.7,0.2", {
      "mousemove", "--window", "WINDOW", "50", "50",
      "click", "--repeat", "2", "1"});
  // clang-format on
  // The turn adds 0.0015 radian per pixel step by step; the reference sets it at once, so a few
  // edge pixels may round the other way.
  EXPECT_LT(Differences(dragged, turned), pixels / 200);
  EXPECT_EQ(Differences(clicked, reset), 0);
}

// With several objects, PageDown shows the first one alone, and the caption names the object
// and its place.
TEST(WindowOnXvfb, PageDownShowsTheFirstObjectAloneAndNamesItInTheCaption) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "Xvfb or xdotool is not installed";
  TempDir folder;
  const fs::path data = folder / "planted";
  fs::create_directories(data);
  demo::WriteDemoSet(data);
  const demo::PlantedSet set = demo::BuildPlantedSet();
  demo::WriteModel2Files(data, *set.demo.images);
  const std::string camera = "0,1,-5";
  const auto run = RunFacetry({"--dir", data.string(), "--all", "--camera", camera, "--frames", "2",
                               "--size", "320x240", "--screenshot", (folder / "all.png").string()},
                              testing_support::WithEnvironment({"DISPLAY", "WAYLAND_DISPLAY"}));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const Picture all = ReadScreenshot(folder / "all.png");
  const fs::path alone = folder / "demo";
  fs::create_directories(alone);
  demo::WriteDemoSet(alone);

  Xvfb server(folder.path());
  ASSERT_FALSE(server.display().empty()) << testing_support::ReadText(folder / "xvfb.log");
  // PageDown frames the object it shows as F frames the car alone.
  const Picture car = Drive(server.display(), alone, folder.path(), camera, {"key", "f"});
  std::string printed;
  // The caption names the object once the key is handled.
  const Picture paged = Drive(server.display(), data, folder.path(), camera,
                              {"key", "Next", "search", "--sync", "--name",
                               " - 6 - 02000100 \\(1/4\\)$", "getwindowname", "%1"},
                              {"--all"}, &printed);
  // The first object is a twin of the demo car; the strips of the others lie on its ground.
  const int pixels = all.width * all.height;
  EXPECT_GT(Differences(paged, all), 100) << "the other objects are gone";
  EXPECT_LT(Differences(paged, car), pixels / 200);
  EXPECT_NE(printed.find(" - 6 - 02000100 (1/4)"), std::string::npos) << printed;
}

}  // namespace
