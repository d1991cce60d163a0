/*
 * Gives the Model 2 board its memory images by passing the set table and the caller's Images to
 * the shared loader, which gets pointers to them from List(). A load has two steps:
 * CheckTgp2Images returns a plan, and FinishTgp2Images carries that same plan out.
 * LeaveOutGameTables edits the plan, so it belongs between the two, while LoadTgp2Images runs both
 * steps in one call.
 */
#include <string_view>

#include "rom/images.h"

namespace TGP2_ROM {

namespace fs = std::filesystem;
using facetry::ChipRow;
using facetry::DaytonaSet;

const std::vector<ChipRow>& Tgp2ModelRows() {
  return DaytonaSet().Find("Tgp2Model").rows;
}

const std::vector<ChipRow>& Tgp2DataRows() {
  return DaytonaSet().Find("Tgp2Data").rows;
}

const std::vector<ChipRow>& Tgp2TexturesRows() {
  return DaytonaSet().Find("Tgp2Textures").rows;
}

void BuildTgp2Model(const fs::path& dir, Images& images) {
  facetry::BuildImage(DaytonaSet(), dir, images.Tgp2Model);
}

void BuildTgp2Data(const fs::path& dir, Images& images) {
  facetry::BuildImage(DaytonaSet(), dir, images.Tgp2Data);
}

Tgp2Plan CheckTgp2Images(const fs::path& dir, const fs::path& cacheDir, Images& images,
                         std::ostream& log, const fs::path& roms, const facetry::SetTable& set) {
  return facetry::CheckSet(set, images.List(), {dir, cacheDir, roms}, log);
}

void FinishTgp2Images(const fs::path& dir, const fs::path& cacheDir, Tgp2Plan& plan,
                      std::ostream& log, std::vector<facetry::PendingCache>* deferred) {
  facetry::FinishSet(plan, {dir, cacheDir}, log, deferred);
}

bool FromRunningGame(const facetry::ImageTable& table) {
  const std::string_view image = table.image;
  return image == "Tgp2Palette" || image == "Rgb555To888";
}

void LeaveOutGameTables(Tgp2Plan& plan) {
  for (facetry::ImageLoad& item : plan.images) {
    // Only a game table that is NotReady is changed; in another state it keeps its state and
    // message.
    if (!FromRunningGame(*item.table) || item.state != facetry::ImageState::NotReady) continue;
    // A problem can stand both under its image and in plan.problems, matched by path. The plan's
    // list is pruned first because the paths come from item.problems, which is cleared below.
    for (const facetry::ChipProblem& problem : item.problems)
      std::erase_if(plan.problems,
                    [&](const facetry::ChipProblem& p) { return p.path == problem.path; });
    item.problems.clear();
    item.message.clear();
    item.state = facetry::ImageState::Absent;
  }
}

void LoadTgp2Images(const fs::path& dir, const fs::path& cacheDir, Images& images,
                    std::ostream& log, const fs::path& roms, const facetry::SetTable& set) {
  facetry::LoadSet(set, images.List(), {dir, cacheDir, roms}, log);
}

void LoadTgp2Images(const fs::path& dir, Images& images, std::ostream& log) {
  LoadTgp2Images(dir, dir, images, log);
}

}  // namespace TGP2_ROM
