/*
 * Loads the Model 1 images from the vr table through the shared loader and hands back what failed
 * as a list. The row and Build functions each serve one image, while LoadTgpImages passes all five
 * to LoadSet in one call and then reduces the outcome to the entries a caller has to act on.
 */
#include "rom/images.h"

namespace TGP_ROM {

namespace fs = std::filesystem;
using facetry::ChipRow;
using facetry::VrSet;

const std::vector<ChipRow>& V60DataRows() {
  return VrSet().Find("V60Data").rows;
}

const std::vector<ChipRow>& TgpModelRows() {
  return VrSet().Find("TgpModel").rows;
}

const std::vector<ChipRow>& TgpDataRows() {
  return VrSet().Find("TgpData").rows;
}

void BuildV60Data(const fs::path& dir, Images& images) {
  facetry::BuildImage(VrSet(), dir, images.V60Data);
}

void BuildTgpModel(const fs::path& dir, Images& images) {
  facetry::BuildImage(VrSet(), dir, images.TgpModel);
}

void BuildTgpData(const fs::path& dir, Images& images) {
  facetry::BuildImage(VrSet(), dir, images.TgpData);
}

Model1Load LoadTgpImages(const fs::path& dir, Images& images, std::ostream& log) {
  return LoadTgpImages(dir, dir, images, log);
}

Model1Load LoadTgpImages(const fs::path& dir, const fs::path& cacheDir, Images& images,
                         std::ostream& log, const fs::path& roms, facetry::CacheCheck check,
                         std::vector<facetry::PendingCache>* deferred,
                         const facetry::SetTable& set) {
  const facetry::SetLoad load =
      facetry::LoadSet(set, images.List(), {dir, cacheDir, roms}, log, check, deferred);
  Model1Load result;
  // An image in a state other than NotReady, such as Absent, is passed over. Name and message are
  // copied into strings, so the result stays valid once load is gone.
  for (const facetry::ImageLoad& image : load.images)
    if (image.state == facetry::ImageState::NotReady)
      result.notReady.push_back({image.image->name, image.fault, image.message});
  return result;
}

}  // namespace TGP_ROM
