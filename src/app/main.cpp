// The command line: defines the commands, parses the arguments, runs the chosen command, and
// turns every error into one message and an exit code.
#include <CLI/CLI.hpp>
#include <exception>
#include <functional>
#include <iostream>
#include <string>

#include "app/command_line.h"
#include "base/data_error.h"
#include "base/format.h"
#include "build_commit.h"  // generated at build time: FACETRY_COMMIT

namespace {

// Anything that is not a DataError is a fault of the program, not of its input or output.
constexpr int kInternalError = 5;

// Runs a command, its errors said on one line each and turned into the exit code.
int Guarded(const std::function<int()>& command) {
  try {
    return command();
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

}  // namespace

int main(int argc, char** argv) {
  using namespace facetry::app;
  CLI::App app{
      "Facetry: extracts the 3D models of Model 1 and Model 2 arcade ROM sets as OBJ/MTL "
      "files with PNG textures",
      "facetry"};
  // Every message of the program starts with its name, the parser's own included; set before the
  // commands are added, which take it over.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "facetry: " + std::string(e.what()) + "\nRun with --help for more information.\n";
  });
  // "1.0.0", and the commit when built from a git checkout: "1.0.0 (3f2a9c41d0e7)".
  const std::string commit = FACETRY_COMMIT;
  app.set_version_flag("--version",
                       facetry::VersionText() + (commit.empty() ? "" : " (" + commit + ")"));

  StartupArgs startup;
  Model1Args model1;
  VerifyArgs verify;
  ScanArgs scan;
  CatalogArgs catalog;
  DemoArgs demo;
  AddStartupOptions(app, startup);
  const CLI::App* model1Command = AddModel1Command(app, model1);
  const CLI::App* verifyCommand = AddVerifyCommand(app, verify);
  const CLI::App* scanCommand = AddScanCommand(app, scan);
  const CLI::App* catalogCommand = AddCatalogCommand(app, catalog);
  const CLI::App* demoCommand = AddDemoCommand(app, demo);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 1;
  }

  return Guarded([&] {
    if (*demoCommand) return RunDemoCommand(demo);
    if (*catalogCommand) return RunCatalogCommand(catalog);
    if (*scanCommand) return RunScanCommand(scan);
    if (*verifyCommand) return RunVerifyCommand(verify);
    if (*model1Command) return RunModel1Command(model1);
    return RunStartupCommand(startup);
  });
}
