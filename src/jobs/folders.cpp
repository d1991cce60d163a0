#include <ostream>
#include <string>

#include "base/data_error.h"
#include "export/object_files.h"
#include "jobs/jobs.h"
#include "rom/images.h"
#include "sys/files.h"

namespace facetry::app {

namespace fs = std::filesystem;

namespace {

void RequireDataFolder(const fs::path& dir, const fs::path& roms) {
  std::error_code error;
  const fs::file_status status = fs::status(dir, error);
  if (!fs::is_directory(status)) {
    const files::InputState state = files::ProbeInput(dir);
    std::string what = "does not exist";
    if (state.kind == files::InputState::File || fs::exists(status))
      what = "is not a folder";
    else if (state.kind == files::InputState::LinkLoop ||
             state.kind == files::InputState::Unreadable)
      what = "cannot be used: " + state.Describe();
    throw DataError(Fault::MissingInput, "data folder " + dir.string() + " " + what);
  }
  if (!roms.empty() && !fs::is_directory(roms, error))
    throw DataError(Fault::MissingInput, "roms folder " + roms.string() + " does not exist");
}

// A line break in the name would split the lines of the MTL files that name its textures.
std::string OutputFolderProblem(const fs::path& out) {
  const std::string name = out.string();
  if (name.find_first_of("\r\n") == std::string::npos) return "";
  std::string shown;
  for (char c : name) shown += c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
  return "the output folder " + shown +
         " has a line break in its name, which would split the lines of the MTL files that "
         "name its textures; choose another (--out)";
}

// The exact MTL names each texture by its absolute path: a "#" there starts a comment for MTL
// readers that allow one after the path, and a tab splits the line for readers that split at
// any blank. (A space is taken as part of the name by the readers we know, assimp among them.)
std::string ExactMtlProblem(const fs::path& out, const char* instead) {
  const std::string name = out.string();
  if (name.find_first_of("#\t") == std::string::npos) return "";
  std::string shown;
  for (char c : name) shown += c == '\t' ? "\\t" : std::string(1, c);
  return "the output folder " + shown +
         " has a # or a tab in its name, which the MTL files' map_Kd lines cannot carry; choose "
         "another (--out), or " +
         instead;
}

}  // namespace

std::optional<Folders> ResolveFolders(const Folders& given, std::ostream& log,
                                      const char* exactMtl) {
  RequireDataFolder(given.data, given.roms);
  Folders folders = given;
  folders.data = fs::absolute(given.data).lexically_normal();
  folders.out = given.out.empty() ? folders.data : fs::absolute(given.out).lexically_normal();
  std::string problem = OutputFolderProblem(folders.out);
  if (problem.empty() && exactMtl) problem = ExactMtlProblem(folders.out, exactMtl);
  if (!problem.empty()) {
    log << "facetry: " << problem << "\n";
    return std::nullopt;
  }
  return folders;
}

std::string ChooseSets(const std::vector<std::string>& names, Folders& folders) {
  const SetTable* chosen[2] = {};  // Model 2, Model 1
  for (const std::string& name : names) {
    const SetTable* set = FindSetTable(name);
    if (!set) return "--set: no set " + name + " is known; the sets are " + SetNames();
    const SetTable* root = set->parent ? set->parent : set;
    const SetTable*& slot = chosen[root == &DaytonaSet() ? 0 : 1];
    if (slot && slot != set)
      return "--set: " + std::string(slot->name) + " and " + set->name +
             " are sets of one board (" + set->board + "); give one";
    slot = set;
  }
  if (chosen[0]) folders.model2 = chosen[0];
  if (chosen[1]) folders.model1 = chosen[1];
  return "";
}

bool IsOutputName(std::string_view name) {
  return IsRomOutputName(name) || modOBJ::IsExportName(name);
}

}  // namespace facetry::app
