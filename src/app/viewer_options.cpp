#include "app/viewer_options.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/data_error.h"

namespace facetry::app {

std::string ParseSize(const std::string& text, int32_t& width, int32_t& height) {
  const auto x = text.find('x');
  if (x == std::string::npos) return "a size is WIDTHxHEIGHT: " + text;
  try {
    size_t used = 0;
    const int w = std::stoi(text.substr(0, x), &used);
    if (used != x) throw std::invalid_argument(text);
    const std::string rest = text.substr(x + 1);
    const int h = std::stoi(rest, &used);
    if (used != rest.size()) throw std::invalid_argument(text);
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return "width and height are 1 to 16384: " + text;
    width = w;
    height = h;
    return "";
  } catch (const std::exception&) {
    return "a size is WIDTHxHEIGHT: " + text;
  }
}

namespace {

// A whole decimal (or hexadecimal) number that fits a float. One too small for a float is taken
// as the nearest it holds (1e-45 its smallest step, 1e-50 zero): std::stof refuses those as out
// of range, as it does the ones too large.
std::optional<float> ParseFloat(const std::string& text) {
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
  if (std::abs(value) > double(std::numeric_limits<float>::max())) return std::nullopt;
  return static_cast<float>(value);
}

}  // namespace

std::string ParseCamera(const std::string& text, CameraStart& camera) {
  std::vector<float> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma - start);
    const std::optional<float> value = ParseFloat(part);
    if (!value) return "not a number (or beyond a float's range): \"" + part + "\" in " + text;
    values.push_back(*value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != 3 && values.size() != 5)
    return "the camera is X,Y,Z or X,Y,Z,YAW,PITCH: " + text;
  camera.position = {values[0], values[1], values[2]};
  if (values.size() == 5) {
    camera.yaw = values[3];
    camera.pitch = values[4];
  }
  return "";
}

std::string ScreenshotNameProblem(const std::string& file) {
  std::string extension = std::filesystem::path(file).extension().string();
  for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return "";
  return "the screenshot is written as PNG: its name ends in .png (" + file + ")";
}

namespace {

namespace fs = std::filesystem;

// `folder` is the output folder or one of the folders on the way to it, which the run creates.
bool MadeByTheRun(const fs::path& folder, const fs::path& out) {
  if (out.empty()) return false;
  const fs::path made = fs::absolute(out).lexically_normal();
  const fs::path rest = made.lexically_relative(folder);
  return !rest.empty() && *rest.begin() != "..";
}

// Why `folder` cannot take a new file, or "".
std::string FolderProblem(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error))
    return fs::exists(folder, error) ? "is not a folder" : "does not exist";
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return std::string("cannot be written: ") + std::strerror(errno);
  return "";
}

}  // namespace

void CheckScreenshotFolder(const std::string& file, const fs::path& out) {
  const fs::path path = fs::absolute(file).lexically_normal();
  fs::path folder = path.parent_path();
  std::error_code error;
  // A folder the run is to create is judged by the nearest one that is there.
  if (MadeByTheRun(folder, out))
    while (!fs::exists(fs::symlink_status(folder, error)) && folder.has_relative_path())
      folder = folder.parent_path();
  std::string why = FolderProblem(folder);
  if (why.empty() && fs::is_directory(path, error)) why = "holds a folder at its name";
  if (!why.empty())
    throw DataError(Fault::WriteFailed, "cannot write the screenshot " + file + ": the folder " +
                                            folder.string() + " " + why);
}

std::string ApplyViewerArgs(const ViewerArgs& args, bool noWindow, ViewerOptions& viewer,
                            const std::filesystem::path& out) {
  if (noWindow && (!args.screenshot.empty() || args.frames >= 0))
    return "--no-window cannot be combined with --screenshot or --frames";
  if (!args.screenshot.empty())
    if (const std::string problem = ScreenshotNameProblem(args.screenshot); !problem.empty())
      return "--screenshot: " + problem;
  if (!args.size.empty())
    if (const std::string problem = ParseSize(args.size, viewer.width, viewer.height);
        !problem.empty())
      return "--size: " + problem;
  if (!args.camera.empty())
    if (const std::string problem = ParseCamera(args.camera, viewer.camera); !problem.empty())
      return "--camera: " + problem;
  // Last, after every usage check: a picture that could not be written is known before the run
  // exports anything, not after the viewer has run.
  if (!args.screenshot.empty()) CheckScreenshotFolder(args.screenshot, out);
  viewer.screenshot = args.screenshot;
  viewer.frames = args.frames;
  return "";
}

}  // namespace facetry::app
