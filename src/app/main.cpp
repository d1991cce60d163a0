// The command line: parses the arguments, runs the job, and turns every error into one message
// and an exit code.
#include <CLI/CLI.hpp>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "app/address.h"
#include "app/commands.h"
#include "base/data_error.h"
#include "base/version.h"

namespace {

// Anything that is not a DataError is a fault of the program, not of its input or output.
constexpr int kInternalError = 5;

// "1280x720": positive sizes up to 16384.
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

// "X,Y,Z" or "X,Y,Z,YAW,PITCH": finite numbers; the angles in radians.
std::string ParseCamera(const std::string& text, facetry::app::CameraStart& camera) {
  std::vector<float> values;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string part = text.substr(start, comma - start);
    try {
      size_t used = 0;
      const float value = std::stof(part, &used);
      if (used != part.size() || !std::isfinite(value)) throw std::invalid_argument(part);
      values.push_back(value);
    } catch (const std::exception&) {
      return "not a number: \"" + part + "\" in " + text;
    }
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

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Facetry: extracts the 3D models of Model 1 and Model 2 arcade ROM sets as OBJ/MTL "
      "files with PNG textures",
      "facetry"};
  app.set_version_flag("--version", facetry::VersionText());

  facetry::app::StartupOptions startup;
  std::string dir = ".";
  std::vector<std::string> addressTexts;
  std::string screenshot;
  app.add_option("--dir", dir, "data folder: ROM folders, tables, sheets and all output")
      ->capture_default_str();
  app.add_flag("--no-window", startup.noWindow, "export and exit without opening the viewer");
  int32_t frames = -1;
  std::string sizeText, cameraText;
  app.add_option("--screenshot", screenshot,
                 "when the viewer ends, save its last frame as this PNG; without a display the "
                 "viewer draws offscreen");
  app.add_option("--frames", frames, "end the viewer after N passes of its loop")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--size", sizeText, "window size WIDTHxHEIGHT instead of the whole screen");
  app.add_option("--camera", cameraText,
                 "camera start X,Y,Z[,YAW,PITCH] instead of 0,1,-5,0,0 (angles in radians)");
  app.add_option(
      "--address", addressTexts,
      "decode this Model 2 object address (hexadecimal) instead of 0283FBB4; repeatable");

  facetry::app::Model1Options model1;
  std::string model1Dir = ".";
  std::string palette;
  CLI::App* model1Command = app.add_subcommand("model1", "run the Model 1 path");
  model1Command->add_option("--dir", model1Dir, "data folder")->capture_default_str();
  model1Command->add_option("--palette", palette, "palette picture to sample");
  model1Command->add_flag("--no-window", model1.noWindow, "run without opening the viewer");

  std::string demoDir;
  CLI::App* demoCommand = app.add_subcommand("demo", "write the bundled demo ROM set into DIR");
  demoCommand->add_option("DIR", demoDir, "folder to write the demo set into")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 1;
  }

  try {
    if (*demoCommand) return facetry::app::RunDemo(demoDir);
    if (*model1Command) {
      model1.dir = model1Dir;
      model1.palette = palette;
      return facetry::app::RunModel1(model1);
    }
    startup.dir = dir;
    startup.screenshot = screenshot;
    startup.frames = frames;
    if (startup.noWindow && (!screenshot.empty() || frames >= 0)) {
      std::cerr << "facetry: --no-window cannot be combined with --screenshot or --frames\n";
      return 1;
    }
    if (!sizeText.empty()) {
      const std::string problem = ParseSize(sizeText, startup.width, startup.height);
      if (!problem.empty()) {
        std::cerr << "facetry: --size: " << problem << "\n";
        return 1;
      }
    }
    if (!cameraText.empty()) {
      const std::string problem = ParseCamera(cameraText, startup.camera);
      if (!problem.empty()) {
        std::cerr << "facetry: --camera: " << problem << "\n";
        return 1;
      }
    }
    for (const auto& text : addressTexts) {
      int32_t address = 0;
      const std::string problem = facetry::app::ParseAddress(text, address);
      if (!problem.empty()) {
        std::cerr << "facetry: --address: " << problem << "\n";
        return 1;
      }
      startup.addresses.push_back(address);
    }
    return facetry::app::RunStartup(startup);
  } catch (const facetry::DataError& e) {
    std::cerr << "facetry: " << e.what() << "\n";
    return e.exitCode();
  } catch (const std::exception& e) {
    std::cerr << "facetry: internal error: " << e.what() << "\n";
    return kInternalError;
  } catch (...) {
    std::cerr << "facetry: internal error\n";
    return kInternalError;
  }
}
