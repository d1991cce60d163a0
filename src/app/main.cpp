// The command line: parses the arguments, runs the job, and turns every error into one message
// and an exit code.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "app/address.h"
#include "app/viewer_options.h"
#include "base/data_error.h"
#include "base/format.h"
#include "build_commit.h"  // generated at build time: FACETRY_COMMIT
#include "jobs/jobs.h"
#include "rom/sets.h"

namespace {

// Anything that is not a DataError is a fault of the program, not of its input or output.
constexpr int kInternalError = 5;

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Facetry: extracts the 3D models of Model 1 and Model 2 arcade ROM sets as OBJ/MTL "
      "files with PNG textures",
      "facetry"};
  // "1.0.0", and the commit when built from a git checkout: "1.0.0 (3f2a9c41d0e7)".
  const std::string commit = FACETRY_COMMIT;
  // Every message of the program starts with its name, the parser's own included; set before the
  // commands are added, which take it over.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "facetry: " + std::string(e.what()) + "\nRun with --help for more information.\n";
  });
  app.set_version_flag("--version",
                       facetry::VersionText() + (commit.empty() ? "" : " (" + commit + ")"));

  facetry::app::StartupOptions startup;
  std::string dir = ".";
  std::vector<std::string> addressTexts;
  app.add_option("--dir", dir, "data folder: ROM folders, tables, sheets and all output")
      ->capture_default_str();
  const char* const romsHelp =
      "folder to look for the ROM sets in (folders, .zip or .7z) after the data folder";
  app.add_option("--roms", startup.folders.roms, romsHelp);
  const std::string setHelp =
      "the ROM set to read (default daytona and vr), or a clone: " + facetry::SetNames() +
      "; one per board";
  std::vector<std::string> startupSets;
  app.add_option("--set", startupSets, setHelp);
  std::string out;
  app.add_option("--out", out,
                 "write caches, textures and models here instead (created if needed); inputs "
                 "are still read from --dir");
  app.add_flag("--no-window", startup.noWindow, "export and exit without opening the viewer");
  auto addViewerOptions = [](CLI::App& command, facetry::app::ViewerArgs& args) {
    command.add_option("--screenshot", args.screenshot,
                       "when the viewer ends, save its last frame as this PNG; without a display "
                       "the viewer draws offscreen");
    command.add_option("--frames", args.frames, "end the viewer after N passes of its loop")
        ->check(CLI::NonNegativeNumber);
    command.add_option("--size", args.size, "window size WIDTHxHEIGHT instead of the whole screen");
    command.add_option("--camera", args.camera,
                       "camera start X,Y,Z[,YAW,PITCH] instead of 0,1,-5,0,0 (angles in radians)");
  };
  facetry::app::ViewerArgs viewerArgs;
  addViewerOptions(app, viewerArgs);
  app.add_option(
      "--address", addressTexts,
      "decode this Model 2 object address (hexadecimal) instead of 0283FBB4; repeatable");

  app.add_flag("--all", startup.all,
               "export every Model 2 object the scan finds, each as its own files, in address "
               "order");

  std::string format = "obj";
  const char* const formatHelp = "files written per object: obj (OBJ/MTL), gltf (.glb) or both";
  app.add_option("--format", format, formatHelp)
      ->check(CLI::IsMember({"obj", "gltf", "both"}))
      ->capture_default_str();
  const char* const portableHelp =
      "MTL files for Blender and other programs: no Ke, textures by file name, map_d for "
      "transparent texels";
  app.add_flag("--portable", startup.portable, portableHelp);
  const char* const untexturedHelp =
      "write the models untextured, in neutral colours, as from the ROM set alone, even where the "
      "palette, colour table and sheets are there";
  app.add_flag("--untextured", startup.untextured, untexturedHelp);

  facetry::app::Model1Options model1;
  std::string model1Dir = ".";
  std::string palette;
  CLI::App* model1Command = app.add_subcommand("model1", "run the Model 1 path");
  model1Command->add_option("--dir", model1Dir, "data folder")->capture_default_str();
  model1Command->add_option("--palette", palette, "palette picture to sample");
  model1Command->add_flag("--no-window", model1.noWindow, "run without opening the viewer");
  model1Command->add_option("--roms", model1.folders.roms, romsHelp);
  std::vector<std::string> model1Sets;
  model1Command->add_option("--set", model1Sets, setHelp);
  std::string model1Out;
  model1Command->add_option("--out", model1Out,
                            "write caches, model files and objects here instead (created if "
                            "needed); inputs are still read from --dir");
  facetry::app::ViewerArgs model1ViewerArgs;
  addViewerOptions(*model1Command, model1ViewerArgs);
  std::string model1Format = "obj";
  model1Command->add_option("--format", model1Format, formatHelp)
      ->check(CLI::IsMember({"obj", "gltf", "both"}))
      ->capture_default_str();
  model1Command->add_flag("--portable", model1.portable, portableHelp);
  model1Command->add_flag("--untextured", model1.untextured,
                          "write the objects in neutral colours, even where vr.txt and the "
                          "palette picture are there");

  facetry::app::VerifyOptions verify;
  std::string verifyDir = ".";
  CLI::App* verifyCommand = app.add_subcommand(
      "verify", "check the ROM sets against the known good dumps, and the tables and sheets");
  verifyCommand->add_option("--dir", verifyDir, "data folder")->capture_default_str();
  verifyCommand->add_option("--roms", verify.folders.roms, romsHelp);
  verifyCommand->add_option("--set", verify.sets,
                            "check this set only (repeatable; default: vr, daytona and every "
                            "clone found): " +
                                facetry::SetNames());
  verifyCommand->add_flag("--json", verify.json, "print the report as one JSON document");

  facetry::app::ScanOptions scan;
  std::string scanDir = ".";
  CLI::App* scanCommand = app.add_subcommand(
      "scan", "find the Model 2 object records in Tgp2Data: address, polygons, textures, box");
  scanCommand->add_option("--dir", scanDir, "data folder")->capture_default_str();
  scanCommand->add_option("--roms", scan.folders.roms, romsHelp);
  std::vector<std::string> scanSets;
  scanCommand->add_option("--set", scanSets, setHelp);
  scanCommand->add_flag("--json", scan.json, "print the objects as one JSON document");
  scanCommand->add_flag("--untextured", scan.untextured,
                        "test the textures as if no sheet were there: only their rows");

  facetry::app::CatalogOptions catalog;
  std::string catalogDir = ".", catalogOut, catalogFormat = "both";
  CLI::App* catalogCommand = app.add_subcommand(
      "catalog", "export every object of both boards and write a page with a picture of each");
  catalogCommand->add_option("--dir", catalogDir, "data folder")->capture_default_str();
  catalogCommand->add_option("--out", catalogOut,
                             "write the objects, caches and catalog/ here instead (created if "
                             "needed); inputs are still read from --dir");
  catalogCommand->add_option("--roms", catalog.folders.roms, romsHelp);
  std::vector<std::string> catalogSets;
  catalogCommand->add_option("--set", catalogSets, setHelp);
  catalogCommand->add_option("--format", catalogFormat, formatHelp)
      ->check(CLI::IsMember({"obj", "gltf", "both"}))
      ->capture_default_str();
  catalogCommand->add_option("--size", catalog.size, "thumbnail side in pixels")
      ->check(CLI::Range(facetry::app::kMinThumbnail, facetry::app::kMaxThumbnail))
      ->capture_default_str();
  catalogCommand->add_flag("--untextured", catalog.untextured, untexturedHelp);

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

  // --set names known sets, one per board.
  const auto chooseSets = [](const std::vector<std::string>& names,
                             facetry::app::Folders& folders) {
    const std::string problem = facetry::app::ChooseSets(names, folders);
    if (!problem.empty()) std::cerr << "facetry: " << problem << "\n";
    return problem.empty();
  };

  try {
    if (*demoCommand) return facetry::app::RunDemo(demoDir, demoForce);
    if (*catalogCommand) {
      catalog.folders.data = catalogDir;
      catalog.folders.out = catalogOut;
      modOBJ::ParseExportFormat(catalogFormat, catalog.format);
      if (!chooseSets(catalogSets, catalog.folders)) return 1;
      return facetry::app::RunCatalog(catalog);
    }
    if (*scanCommand) {
      scan.folders.data = scanDir;
      if (!chooseSets(scanSets, scan.folders)) return 1;
      return facetry::app::RunScan(scan, std::cout);
    }
    if (*verifyCommand) {
      verify.folders.data = verifyDir;
      for (const std::string& name : verify.sets)
        if (!facetry::FindSetTable(name)) {
          std::cerr << "facetry: --set: no set " << name << " is known; the sets are "
                    << facetry::SetNames() << "\n";
          return 1;
        }
      return facetry::app::RunVerify(verify, std::cout);
    }
    if (*model1Command) {
      model1.folders.data = model1Dir;
      model1.folders.out = model1Out;
      model1.palette = palette;
      modOBJ::ParseExportFormat(model1Format, model1.format);
      if (!chooseSets(model1Sets, model1.folders)) return 1;
      const std::string problem = facetry::app::ApplyViewerArgs(model1ViewerArgs, model1.noWindow,
                                                                model1.viewer, model1Out);
      if (!problem.empty()) {
        std::cerr << "facetry: " << problem << "\n";
        return 1;
      }
      return facetry::app::RunModel1(model1);
    }
    startup.folders.data = dir;
    startup.folders.out = out;
    modOBJ::ParseExportFormat(format, startup.format);
    if (!chooseSets(startupSets, startup.folders)) return 1;
    const std::string problem =
        facetry::app::ApplyViewerArgs(viewerArgs, startup.noWindow, startup.viewer, out);
    if (!problem.empty()) {
      std::cerr << "facetry: " << problem << "\n";
      return 1;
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
    if (startup.all && !startup.addresses.empty()) {
      std::cerr << "facetry: --all and --address cannot be combined\n";
      return 1;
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
