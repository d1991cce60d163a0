// The command line: parses the arguments, runs the job, and turns every error into one message
// and an exit code.
#include <CLI/CLI.hpp>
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
  std::string out;
  app.add_option("--out", out,
                 "write caches, textures and models here instead (created if needed); inputs "
                 "are still read from --dir");
  app.add_flag("--no-window", startup.noWindow, "export and exit without opening the viewer");
  app.add_option("--screenshot", screenshot, "save the first drawn frame as this PNG and exit");
  app.add_option(
      "--address", addressTexts,
      "decode this Model 2 object address (hexadecimal) instead of 0283FBB4; repeatable");

  std::string format = "obj";
  app.add_option("--format", format, "files written per object: obj (OBJ/MTL), gltf (.glb) or both")
      ->check(CLI::IsMember({"obj", "gltf", "both"}))
      ->capture_default_str();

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
  bool demoForce = false;
  demoCommand->add_flag("--force", demoForce, "overwrite files of a set already in DIR");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : 1;
  }

  try {
    if (*demoCommand) return facetry::app::RunDemo(demoDir, demoForce);
    if (*model1Command) {
      model1.dir = model1Dir;
      model1.palette = palette;
      return facetry::app::RunModel1(model1);
    }
    startup.dir = dir;
    startup.out = out;
    startup.screenshot = screenshot;
    modOBJ::ParseExportFormat(format, startup.format);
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
