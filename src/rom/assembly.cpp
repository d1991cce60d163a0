// Which files a set has, and the assembly of an image from them.
#include <algorithm>

#include "base/data_error.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace facetry {

namespace fs = std::filesystem;

std::string ChipProblem::Describe() const {
  const std::string needed = expected > 0 ? std::to_string(expected) + " bytes needed" : "";
  switch (state.kind) {
    case files::InputState::File:
      return path.string() + ": " + std::to_string(state.size) + " bytes, " +
             std::to_string(expected) + " needed";
    case files::InputState::Absent:
      return path.string() + ": missing" + (needed.empty() ? "" : " (" + needed + ")") +
             (alsoLookedIn.empty() ? "" : ", and not in " + alsoLookedIn + " either");
    default:
      return path.string() + ": " + state.Describe();
  }
}

fs::path FindChip(const fs::path& folder, const ChipName& chip) {
  for (const std::string& name : chip.names)
    if (files::ProbeInput(folder / name).kind != files::InputState::Absent) return folder / name;
  return {};
}

int CountChips(const std::vector<ChipRow>& rows) {
  int count = 0;
  for (const ChipRow& row : rows) count += static_cast<int>(row.chips.size());
  return count;
}

namespace {

// A chip that is in no place of the set: named in the first place that is there (the clone's
// own, else its parent's), with the others it was looked for in. Whatever stands at its name in
// a folder is named for what it is, not as missing.
ChipProblem Absent(const RomSet& set, const ChipName& chip, uint32_t length) {
  for (int level = 0; level < set.Levels(); ++level) {
    const RomSet& place = set.Level(level);
    if (place.form() != SetForm::Folder) continue;
    if (const fs::path path = FindChip(place.path(), chip); !path.empty())
      return {path, length, files::ProbeInput(path)};
  }
  int first = 0;
  while (first + 1 < set.Levels() && set.Level(first).form() == SetForm::None) ++first;
  return {set.Level(first).Where(chip.primary()), length, {}, set.Level(first).ParentPlaces()};
}

}  // namespace

std::vector<ChipProblem> CheckChips(const RomSet& set, const std::vector<ChipRow>& rows) {
  std::vector<ChipProblem> problems;
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips) {
      const uint32_t length = ChipLength(row, chip);
      const ChipPlace& place = set.Locate(chip, length);
      if (!place.found()) {
        problems.push_back(Absent(set, chip, length));
        continue;
      }
      const RomSet& holder = set.Holder(place);
      if (holder.form() == SetForm::Folder) {
        const fs::path path = holder.path() / place.member;
        const files::InputState state = files::ProbeInput(path);
        if (state.kind != files::InputState::File || state.size < length)
          problems.push_back({path, length, state});
      } else if (place.size >= 0 && place.size < length) {
        files::InputState state;
        state.kind = files::InputState::File;
        state.size = place.size;
        problems.push_back({holder.Where(place.member), length, state});
      }
    }
  return problems;
}

std::vector<ChipStamp> StampChips(const fs::path& dir, const RomSet& set,
                                  const std::vector<ChipRow>& rows) {
  std::vector<ChipStamp> stamps;
  const auto stamp = [&](const fs::path& file) {
    // Under the data folder a path relative to it, so that the folder can be moved; a set found
    // elsewhere (--roms) by its absolute path.
    std::string relative = file.lexically_relative(dir).generic_string();
    if (relative.empty() || relative.starts_with("..")) {
      std::error_code error;
      relative = fs::absolute(file, error).lexically_normal().generic_string();
    }
    for (const ChipStamp& known : stamps)
      if (known.path == relative) return;
    ChipStamp chip;
    if (StampChip(dir, relative, chip)) stamps.push_back(std::move(chip));
  };
  if (!set.found()) return stamps;
  // An archive's size and change time stand for all its chips, and are taken without opening
  // it: a start from caches does not read the archive. Beside an archive (a clone's and its
  // parent's), a folder's chips are stamped by name, as finding out which chips the archive
  // holds would open it.
  if (set.AnyArchive()) {
    for (int level = 0; level < set.Levels(); ++level) {
      const RomSet& place = set.Level(level);
      if (place.IsArchive()) stamp(place.path());
      if (place.form() != SetForm::Folder) continue;
      for (const ChipRow& row : rows)
        for (const ChipName& chip : row.chips)
          if (const fs::path file = FindChip(place.path(), chip); !file.empty()) stamp(file);
    }
    return stamps;
  }
  for (const ChipRow& row : rows)
    for (const ChipName& chip : row.chips)
      if (const fs::path file = set.FileOf(chip, ChipLength(row, chip)); !file.empty()) stamp(file);
  return stamps;
}

void AssembleImage(Image& image, const RomSet& set, const std::vector<ChipRow>& rows) {
  InterleaveRows(image, set, rows);
}

}  // namespace facetry
