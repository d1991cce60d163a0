#pragma once
// The commands of the command line, one each: the arguments it takes as given, the options it
// adds to the parser, and the function that checks them and runs its job. Each Run returns the
// process exit code; bad or missing input is thrown as DataError.
#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "app/viewer_options.h"
#include "jobs/jobs.h"

namespace facetry::app {

// The start-up: the program run without a command.
struct StartupArgs {
  StartupOptions options;
  std::string dir = ".", out, format = "obj";
  std::vector<std::string> sets, addresses;
  ViewerArgs viewer;
};
void AddStartupOptions(CLI::App& app, StartupArgs& args);
int RunStartupCommand(StartupArgs& args);

struct Model1Args {
  Model1Options options;
  std::string dir = ".", out, format = "obj";
  std::vector<std::string> sets;
  ViewerArgs viewer;
};
CLI::App* AddModel1Command(CLI::App& app, Model1Args& args);
int RunModel1Command(Model1Args& args);

struct VerifyArgs {
  VerifyOptions options;
  std::string dir = ".";
};
CLI::App* AddVerifyCommand(CLI::App& app, VerifyArgs& args);
int RunVerifyCommand(VerifyArgs& args);

struct ScanArgs {
  ScanOptions options;
  std::string dir = ".";
  std::vector<std::string> sets;
};
CLI::App* AddScanCommand(CLI::App& app, ScanArgs& args);
int RunScanCommand(ScanArgs& args);

struct CatalogArgs {
  CatalogOptions options;
  std::string dir = ".", out, format = "both";
  std::vector<std::string> sets;
};
CLI::App* AddCatalogCommand(CLI::App& app, CatalogArgs& args);
int RunCatalogCommand(CatalogArgs& args);

struct DemoArgs {
  std::string dir;
  bool force = false;
};
CLI::App* AddDemoCommand(CLI::App& app, DemoArgs& args);
int RunDemoCommand(const DemoArgs& args);

}  // namespace facetry::app
