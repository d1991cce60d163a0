/*
 * Binds the options of each command to fields of its argument struct and, after parsing, turns
 * those fields into job options and runs the job. The Add functions give the parser references
 * into the struct, so it must stay alive through the parse and then go to the matching Run
 * function. The parser itself checks formats and number ranges; set names, addresses and forbidden
 * combinations wait for Run. A usage error found there is printed to standard error and ends the
 * command with 1 before its job starts.
 */
#include "app/command_line.h"

#include <iostream>

#include "app/address.h"
#include "rom/sets.h"

namespace facetry::app {

namespace {

const char* const kRomsHelp =
    "folder to look for the ROM sets in (folders, .zip or .7z) after the data folder";
const char* const kFormatHelp = "files written per object: obj (OBJ/MTL), gltf (.glb) or both";
const char* const kPortableHelp =
    "MTL files for Blender and other programs: no Ke, textures by file name, map_d for "
    "transparent texels";
const char* const kUntexturedHelp =
    "write the models untextured, in neutral colours, as from the ROM set alone, even where the "
    "palette, colour table and sheets are there";

// The names come from SetNames at the time of the call, so the help needs no second list kept in
// step.
std::string SetHelp() {
  return "the ROM set to read (default daytona and vr), or a clone: " + SetNames() +
         "; one per board";
}

// Shared by the start-up and model1. Only --frames gets a range check here, and 0 passes it;
// ApplyViewerArgs can still refuse the viewer arguments when the command runs.
void AddViewerOptions(CLI::App& command, ViewerArgs& args) {
  command.add_option("--screenshot", args.screenshot,
                     "when the viewer ends, save its last frame as this PNG; without a display "
                     "the viewer draws offscreen");
  command.add_option("--frames", args.frames, "end the viewer after N passes of its loop")
      ->check(CLI::NonNegativeNumber);
  command.add_option("--size", args.size, "window size WIDTHxHEIGHT instead of the whole screen");
  command.add_option("--camera", args.camera,
                     "camera start X,Y,Z[,YAW,PITCH] instead of 0,1,-5,0,0 (angles in radians)");
}

// This list is what keeps unknown names out, because the Run functions look at no result of
// ParseExportFormat; a name added here must be known there too. The default shown in the help is
// read from the variable at this moment, so it is both for catalog and obj for the other commands.
void AddFormatOption(CLI::App& command, std::string& format) {
  command.add_option("--format", format, kFormatHelp)
      ->check(CLI::IsMember({"obj", "gltf", "both"}))
      ->capture_default_str();
}

// --set names known sets, one per board; false once it has said why not.
bool ChooseSetsSaying(const std::vector<std::string>& names, Folders& folders) {
  // An empty string means the sets were accepted, the same convention that ParseAddress follows.
  const std::string problem = ChooseSets(names, folders);
  if (!problem.empty()) std::cerr << "facetry: " << problem << "\n";
  return problem.empty();
}

// Says what is wrong with the usage; the exit code of a usage error.
int UsageError(const std::string& problem) {
  std::cerr << "facetry: " << problem << "\n";
  return 1;
}

// What the start-up and model1 take alike (folders, format, sets, the viewer) into their options;
// 0, or the exit code of a usage error, said.
template <class Args, class Options>
int TakeExportArgs(const Args& args, Options& options) {
  options.folders.data = args.dir;
  options.folders.out = args.out;
  modOBJ::ParseExportFormat(args.format, options.format);
  // The message has already been printed at this point, so the code is returned directly; going
  // through UsageError would print a second line.
  if (!ChooseSetsSaying(args.sets, options.folders)) return 1;
  // Unlike ChooseSetsSaying, this call only returns its message, so UsageError has to print it.
  const std::string problem =
      ApplyViewerArgs(args.viewer, options.noWindow, options.viewer, args.out);
  return problem.empty() ? 0 : UsageError(problem);
}

}  // namespace

// Values that need no conversion are bound straight into args.options. Folders, sets, addresses,
// format and viewer arguments land in fields of their own first, and RunStartupCommand carries
// them over.
void AddStartupOptions(CLI::App& app, StartupArgs& args) {
  app.add_option("--dir", args.dir, "data folder: ROM folders, tables, sheets and all output")
      ->capture_default_str();
  app.add_option("--roms", args.options.folders.roms, kRomsHelp);
  app.add_option("--set", args.sets, SetHelp());
  app.add_option("--out", args.out,
                 "write caches, textures and models here instead (created if needed); inputs "
                 "are still read from --dir");
  app.add_flag("--no-window", args.options.noWindow, "export and exit without opening the viewer");
  AddViewerOptions(app, args.viewer);
  app.add_option(
      "--address", args.addresses,
      "decode this Model 2 object address (hexadecimal) instead of 0283FBB4; repeatable");
  app.add_flag("--all", args.options.all,
               "export every Model 2 object the scan finds, each as its own files, in address "
               "order");
  AddFormatOption(app, args.format);
  app.add_flag("--portable", args.options.portable, kPortableHelp);
  app.add_flag("--untextured", args.options.untextured, kUntexturedHelp);
}

int RunStartupCommand(StartupArgs& args) {
  StartupOptions& startup = args.options;
  // Zero means carry on; any other value is an exit code whose message has been printed.
  if (const int code = TakeExportArgs(args, startup)) return code;
  for (const auto& text : args.addresses) {
    int32_t address = 0;
    const std::string problem = ParseAddress(text, address);
    // The option's name goes in front of the parser's message, so 12G4 is reported as "--address:
    // not a hexadecimal address: 12G4". The first bad address ends the command.
    if (!problem.empty()) return UsageError("--address: " + problem);
    // This appends to the options, so the function is meant to run once per parse; a second call
    // would list the addresses twice.
    startup.addresses.push_back(address);
  }
  // The job adds the scan's finds to the given addresses, so with both options an object that was
  // named and also found would stand in the list twice.
  if (startup.all && !startup.addresses.empty())
    return UsageError("--all and --address cannot be combined");
  return RunStartup(startup);
}

// The returned subcommand is owned by app; callers can use the pointer to see whether the command
// was given, but must not delete it.
CLI::App* AddModel1Command(CLI::App& app, Model1Args& args) {
  CLI::App* command = app.add_subcommand("model1", "run the Model 1 path");
  command->add_option("--dir", args.dir, "data folder")->capture_default_str();
  command->add_option("--palette", args.options.palette, "palette picture to sample");
  command->add_flag("--no-window", args.options.noWindow, "run without opening the viewer");
  command->add_option("--roms", args.options.folders.roms, kRomsHelp);
  command->add_option("--set", args.sets, SetHelp());
  command->add_option("--out", args.out,
                      "write caches, model files and objects here instead (created if needed); "
                      "inputs are still read from --dir");
  AddViewerOptions(*command, args.viewer);
  AddFormatOption(*command, args.format);
  command->add_flag("--portable", args.options.portable, kPortableHelp);
  command->add_flag("--untextured", args.options.untextured,
                    "write the objects in neutral colours, even where vr.txt and the palette "
                    "picture are there");
  return command;
}

// Everything else, such as the palette and the flags, was bound directly into args.options by the
// parser.
int RunModel1Command(Model1Args& args) {
  if (const int code = TakeExportArgs(args, args.options)) return code;
  return RunModel1(args.options);
}

CLI::App* AddVerifyCommand(CLI::App& app, VerifyArgs& args) {
  CLI::App* command = app.add_subcommand(
      "verify", "check the ROM sets against the known good dumps, and the tables and sheets");
  command->add_option("--dir", args.dir, "data folder")->capture_default_str();
  command->add_option("--roms", args.options.folders.roms, kRomsHelp);
  // These names bypass ChooseSets and its limit of one set per board, so that several sets of the
  // same board can be checked in one run.
  command->add_option("--set", args.options.sets,
                      "check this set only (repeatable; default: vr, daytona and every clone "
                      "found): " +
                          SetNames());
  command->add_flag("--json", args.options.json, "print the report as one JSON document");
  return command;
}

int RunVerifyCommand(VerifyArgs& args) {
  args.options.folders.data = args.dir;
  // Every name is checked before the job starts, so one unknown name stops the command without a
  // partial report. With no --set the loop does nothing and the job gets an empty list.
  for (const std::string& name : args.options.sets)
    if (!FindSetTable(name))
      return UsageError("--set: no set " + name + " is known; the sets are " + SetNames());
  return RunVerify(args.options, std::cout);
}

CLI::App* AddScanCommand(CLI::App& app, ScanArgs& args) {
  CLI::App* command = app.add_subcommand(
      "scan", "find the Model 2 object records in Tgp2Data: address, polygons, textures, box");
  command->add_option("--dir", args.dir, "data folder")->capture_default_str();
  command->add_option("--roms", args.options.folders.roms, kRomsHelp);
  command->add_option("--set", args.sets, SetHelp());
  command->add_flag("--json", args.options.json, "print the objects as one JSON document");
  command->add_flag("--untextured", args.options.untextured,
                    "test the textures as if no sheet were there: only their rows");
  return command;
}

int RunScanCommand(ScanArgs& args) {
  args.options.folders.data = args.dir;
  if (!ChooseSetsSaying(args.sets, args.options.folders)) return 1;
  // The report goes to standard output and usage errors to standard error, so the JSON form can be
  // piped without messages mixed into it.
  return RunScan(args.options, std::cout);
}

CLI::App* AddCatalogCommand(CLI::App& app, CatalogArgs& args) {
  CLI::App* command = app.add_subcommand(
      "catalog", "export every object of both boards and write a page with a picture of each");
  command->add_option("--dir", args.dir, "data folder")->capture_default_str();
  command->add_option("--out", args.out,
                      "write the objects, caches and catalog/ here instead (created if needed); "
                      "inputs are still read from --dir");
  command->add_option("--roms", args.options.folders.roms, kRomsHelp);
  command->add_option("--set", args.sets, SetHelp());
  AddFormatOption(*command, args.format);
  // Both ends of the range are allowed: 16 and 4096 pass, while 15 and 4097 are refused by the
  // parser.
  command->add_option("--size", args.options.size, "thumbnail side in pixels")
      ->check(CLI::Range(kMinThumbnail, kMaxThumbnail))
      ->capture_default_str();
  command->add_flag("--untextured", args.options.untextured, kUntexturedHelp);
  return command;
}

// Repeats the folder, format and set steps of TakeExportArgs, since CatalogArgs has no viewer
// arguments for that template to read.
int RunCatalogCommand(CatalogArgs& args) {
  args.options.folders.data = args.dir;
  args.options.folders.out = args.out;
  modOBJ::ParseExportFormat(args.format, args.options.format);
  if (!ChooseSetsSaying(args.sets, args.options.folders)) return 1;
  return RunCatalog(args.options);
}

// DIR has no leading dashes, which makes it a positional argument; being required, it lets the
// parser refuse the command before RunDemoCommand sees an empty folder name.
CLI::App* AddDemoCommand(CLI::App& app, DemoArgs& args) {
  CLI::App* command = app.add_subcommand("demo", "write the bundled demo ROM set into DIR");
  command->add_option("DIR", args.dir, "folder to write the demo set into")->required();
  command->add_flag("--force", args.force, "overwrite files of a set already in DIR");
  return command;
}

int RunDemoCommand(const DemoArgs& args) {
  return RunDemo(args.dir, args.force);
}

}  // namespace facetry::app
