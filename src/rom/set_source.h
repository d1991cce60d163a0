#pragma once
// Where the chips of a ROM set come from: a folder of chip files, or a zip or 7z archive that is
// read in memory (nothing of it is unpacked to disk, and member names are only compared, never
// used as paths). A chip is found by one of its names, and where none is there, by its CRC32
// among the set's files or members of the size the chip must have.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace facetry {

struct ChipName;

enum class SetForm {
  None,      // no set was found
  Folder,    // <set>/
  Zip,       // <set>.zip
  SevenZip,  // <set>.7z
};

// Where a chip of a set is: the file or member that holds it.
struct ChipPlace {
  std::string member;  // file name in the folder or member name in the archive; "": not found
  int64_t size = -1;   // bytes; -1 when the archive does not say
  bool byCrc = false;  // found by its CRC32, under a name that is none of the chip's names
  int level = 0;       // 0: in the set itself; 1: in its parent's folder or archive, and so on
  bool found() const { return !member.empty(); }
};

class RomSet {
 public:
  RomSet() = default;
  // A folder of chip files. Not explicit: a folder path is the plain form of a set, and every
  // interface that took a chip folder takes a set without change at its callers.
  RomSet(const std::filesystem::path& folder);  // NOLINT(google-explicit-constructor)
  // `path` is the folder or archive; for SetForm::None, the folder where the set was expected.
  // Notices (a chip found by its CRC32) go to `log` when it is given.
  RomSet(SetForm form, std::filesystem::path path, std::ostream* log = nullptr);

  SetForm form() const { return form_; }
  // The set itself or, for a clone, its parent's set (which may hold the clone's chips too).
  bool found() const { return form_ != SetForm::None || (parent_ && parent_->found()); }
  const std::filesystem::path& path() const { return path_; }
  bool IsArchive() const { return form_ == SetForm::Zip || form_ == SetForm::SevenZip; }
  // The set itself or one of its parents' is an archive.
  bool AnyArchive() const { return IsArchive() || (parent_ && parent_->AnyArchive()); }
  // "DIR/vr/" or "DIR/vr.zip", for messages; for a clone, its own place then its parent's, of
  // those that are there ("DIR/daytona93.zip, then DIR/daytona.zip").
  std::string Describe() const;

  // A clone's chips that are not in its own folder or archive are looked for in its parent's
  // (a split or merged layout), by name first, then by CRC32.
  void SetParent(RomSet parent);
  // The set at `level` of the chain: 0 is this one, 1 its parent, ...; Levels() counts them.
  const RomSet& Level(int level) const;
  int Levels() const { return parent_ ? 1 + parent_->Levels() : 1; }
  // The set that holds a chip found at `place`.
  const RomSet& Holder(const ChipPlace& place) const { return Level(place.level); }
  // The places looked in after this one, that are there: "DIR/daytona.zip" ("" when none).
  std::string ParentPlaces() const;
  // How a file or member is named in messages: "DIR/vr/x" or "DIR/vr.zip: x". Also the path
  // given in a ChipProblem.
  std::filesystem::path Where(const std::string& member) const;

  // The place of a chip that must have `size` bytes: the first of its names that is there, else
  // the first file or member of exactly `size` bytes whose CRC32 is the chip's known one (the
  // first time a chip is found that way, a notice on the log names both). Remembered per chip.
  // An archive that cannot be read throws DataError(BadData) naming it.
  const ChipPlace& Locate(const ChipName& chip, uint32_t size) const;
  // The file on disk that holds a chip: the chip file, or the archive; empty when the chip is
  // not in the set. An archive's size and time stand for each of its chips.
  std::filesystem::path FileOf(const ChipName& chip, uint32_t size) const;

  // Reads members, each whole, in one pass over the set, and hands each to `each` as it is read
  // (the bytes may be moved from). `limits` gives the most bytes each member may hold. A folder
  // file longer than its limit gives its first `limit` bytes; an archive member larger than its
  // limit is refused without inflating more than limit + 1 bytes, and so is an encrypted one:
  // DataError(BadData) naming the archive and the member, as for a damaged archive or a member
  // whose data does not match its stored CRC. Names that are not there are skipped.
  // A 7z member that is not wanted but lies before a wanted one in the archive has to be
  // inflated to reach it; one that would inflate to more than `passedOver` bytes is refused
  // likewise (no chip set holds a member of that size).
  using MemberBytes = std::function<void(const std::string& member, std::vector<uint8_t>& bytes)>;
  static constexpr uint64_t kMostPassedOver = uint64_t{64} << 20;
  void ReadMembers(const std::map<std::string, size_t>& limits, const MemberBytes& each,
                   uint64_t passedOver = kMostPassedOver) const;

 private:
  struct Member {
    std::string name;
    int64_t size = -1;  // -1: not given
    bool encrypted = false;
  };
  const std::vector<Member>& Members() const;
  const Member* FindMember(const std::string& name) const;
  std::optional<ChipPlace> FindByCrc(uint32_t crc, uint32_t size) const;
  // By one of its names, here or in a parent.
  std::optional<ChipPlace> FindByName(const ChipName& chip) const;
  // By its CRC32, here or in a parent; the first find here is said on the log.
  std::optional<ChipPlace> FindByCrcInChain(const ChipName& chip, uint32_t size) const;

  SetForm form_ = SetForm::None;
  std::shared_ptr<const RomSet> parent_;
  std::filesystem::path path_;
  std::ostream* log_ = nullptr;
  // Read on first use, so that a start from caches does not open the archive.
  mutable std::optional<std::vector<Member>> members_;
  mutable std::map<std::string, ChipPlace> places_;  // by the chip's first name
  mutable std::map<std::string, uint32_t> crcs_;     // CRC32 of members read for the search
};

// Finds the set `name` ("vr", "daytona"): the folder <name>/, then <name>.zip, then <name>.7z,
// first in `dir`, then in `roms` (empty: not looked in). The first that exists is the set; when
// there are others, a notice on `log` says which one is read, and `others` (when given) gets
// them. With none, the result has SetForm::None and the path `dir`/<name>.
RomSet FindRomSet(const std::filesystem::path& dir, const std::filesystem::path& roms,
                  const std::string& name, std::ostream* log,
                  std::vector<std::string>* others = nullptr);

// zlib's CRC32 of `bytes`.
uint32_t Crc32(std::span<const uint8_t> bytes);

}  // namespace facetry
