#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/data_error.h"
#include "rom/archive_library.h"
#include "rom/sets.h"
#include "sys/files.h"

namespace facetry {

namespace fs = std::filesystem;

namespace {

// Bytes libarchive reads from the archive file at a time.
constexpr size_t kArchiveBlock = 1 << 16;

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

std::string Hex8(uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

[[noreturn]] void Unreadable(const fs::path& file, const std::string& member, archive* a) {
  const char* why = archive_error_string(a);
  const int error = archive_errno(a);
  const Fault fault =
      error == ENOENT || error == EACCES || error == EISDIR ? Fault::MissingInput : Fault::BadData;
  throw DataError(fault,
                  "cannot read " + file.string() + (member.empty() ? "" : ", member " + member) +
                      ": " + (why ? why : "damaged or not a zip or 7z archive"),
                  {.file = file.string()});
}

[[noreturn]] void Refused(const fs::path& file, const std::string& member, const std::string& why) {
  throw DataError(Fault::BadData, file.string() + ", member " + member + ": " + why,
                  {.file = file.string()});
}

[[noreturn]] void Damaged(const fs::path& file, const std::string& why) {
  throw DataError(Fault::BadData,
                  "cannot read " + file.string() +
                      ": damaged, cut off, or not a zip or 7z archive (" + why + ")",
                  {.file = file.string()});
}

// A 7z archive's 32-byte start header says where its header lies. The reader allocates and
// fills what that header (and what it then finds there) claims, so a forged one of a few
// hundred bytes can cost gigabytes: a header that does not lie within the file is refused first.
void CheckSevenZipStart(const fs::path& file) {
  static constexpr uint8_t kMagic[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  uint8_t start[32] = {};
  const size_t got = files::ReadPrefix(file, start);
  if (got < sizeof start || !std::equal(std::begin(kMagic), std::end(kMagic), start)) return;
  uint64_t offset = 0, size = 0;
  for (int k = 7; k >= 0; --k) {
    offset = offset << 8 | start[12 + k];
    size = size << 8 | start[20 + k];
  }
  const uint64_t length = static_cast<uint64_t>(std::max<int64_t>(files::FileSize(file), 0));
  if (offset > length || size > length || sizeof start + offset + size > length)
    Damaged(file, "its header is said to lie past the end of the file");
}

// Opens a zip or a 7z archive for reading, whatever its file name says. Only the two formats
// are enabled, and no outer compression filter: nothing else is taken for a set.
Archive OpenArchive(const fs::path& file) {
  CheckSevenZipStart(file);
  Archive a(archive_read_new());
  if (!a && !ArchiveLibrary().Problem().empty())
    throw DataError(Fault::MissingInput, "cannot read " + file.string() +
                                             ": zip and 7z sets need libarchive (" +
                                             ArchiveLibrary().Problem() + ")");
  if (!a) throw std::bad_alloc();
  archive_read_support_format_zip_seekable(a.get());
  archive_read_support_format_7zip(a.get());
  if (archive_read_open_filename(a.get(), file.c_str(), kArchiveBlock) != ARCHIVE_OK) {
    const int error = archive_errno(a.get());
    if (error != ENOENT && error != EACCES && error != EISDIR)
      Damaged(file,
              archive_error_string(a.get()) ? archive_error_string(a.get()) : "no reason given");
    Unreadable(file, "", a.get());
  }
  return a;
}

std::string EntryName(archive_entry* entry) {
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
  if (const char* name = archive_entry_pathname(entry)) return name;
  return "";
}

// The next regular-file entry; false at the end of the archive.
bool NextFile(archive* a, const fs::path& file, archive_entry*& entry) {
  for (;;) {
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) return false;
    if (status != ARCHIVE_OK) Unreadable(file, "", a);
    if (archive_entry_filetype(entry) == AE_IFREG) return true;
  }
}

// Reads the current member into `bytes`, which must end up holding at most `limit` bytes; stops
// after limit + 1 bytes, so that a member larger than it claims costs no more than that.
void ReadEntry(archive* a, const fs::path& file, const std::string& member, size_t limit,
               std::vector<uint8_t>& bytes) {
  bytes.resize(limit + 1);
  size_t got = 0;
  while (got < bytes.size()) {
    const la_ssize_t n = archive_read_data(a, bytes.data() + got, bytes.size() - got);
    if (n < 0) Unreadable(file, member, a);
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > limit)
    Refused(file, member,
            "holds more than " + std::to_string(limit) +
                " bytes, the size of the chip it is "
                "taken for; it is not read further");
  bytes.resize(got);
}

// Reads the current member to its end and drops the bytes. A 7z member that is not wanted is
// passed over this way: the library's skip over a member in a solid block leaves the next
// member unreadable ("Truncated 7-Zip file body"), and a solid block has to be inflated up to
// the next member anyway.
// Such a member inflates at most `limit` bytes: a larger one is refused (by its stated size
// before any of it is inflated), since the members behind it in its block cannot be reached
// without inflating all of it, once for every image read.
void Drain(archive* a, archive_entry* entry, const fs::path& file, const std::string& member,
           uint64_t limit) {
  auto tooLarge = [&](const std::string& size) {
    Refused(file, member,
            "is not a chip of the set and " + size + ", more than the " + std::to_string(limit) +
                " bytes a member passed over may inflate to; the members after it are not read");
  };
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
      static_cast<uint64_t>(archive_entry_size(entry)) > limit)
    tooLarge("holds " + std::to_string(archive_entry_size(entry)) + " bytes");
  std::vector<uint8_t> scratch(kArchiveBlock);
  uint64_t got = 0;
  for (;;) {
    const la_ssize_t n = archive_read_data(a, scratch.data(), scratch.size());
    if (n < 0) Unreadable(file, member, a);
    if (n == 0) return;
    got += static_cast<uint64_t>(n);
    if (got > limit) tooLarge("inflates to more than that");
  }
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
    crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
    bytes = bytes.subspan(n);
  }
  return static_cast<uint32_t>(crc);
}

RomSet::RomSet(const fs::path& folder) : form_(SetForm::Folder), path_(folder) {}

RomSet::RomSet(SetForm form, fs::path path, std::ostream* log)
    : form_(form), path_(std::move(path)), log_(log) {}

std::string RomSet::Describe() const {
  const std::string here =
      form_ == SetForm::Folder || form_ == SetForm::None ? (path_ / "").string() : path_.string();
  const std::string parents = ParentPlaces();
  if (parents.empty()) return here;
  if (form_ == SetForm::None) return parents;
  return here + ", then " + parents;
}

void RomSet::SetParent(RomSet parent) {
  parent_ = std::make_shared<const RomSet>(std::move(parent));
  places_.clear();
}

const RomSet& RomSet::Level(int level) const {
  if (level <= 0 || !parent_) return *this;
  return parent_->Level(level - 1);
}

std::string RomSet::ParentPlaces() const {
  if (!parent_ || !parent_->found()) return "";
  return parent_->Describe();
}

fs::path RomSet::Where(const std::string& member) const {
  if (IsArchive()) return fs::path(path_.string() + ": " + member);
  return path_ / member;
}

const std::vector<RomSet::Member>& RomSet::Members() const {
  if (members_) return *members_;
  std::vector<Member> members;
  if (form_ == SetForm::Folder) {
    std::error_code error;
    for (fs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
      const int64_t size = files::FileSize(it->path());
      if (size >= 0) members.push_back({it->path().filename().string(), size, false});
    }
    // Directory order is the file system's; the search takes the first match in name order.
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.name < b.name; });
  } else if (IsArchive()) {
    const Archive a = OpenArchive(path_);
    archive_entry* entry = nullptr;
    while (NextFile(a.get(), path_, entry))
      members.push_back({EntryName(entry),
                         archive_entry_size_is_set(entry) ? archive_entry_size(entry) : -1,
                         archive_entry_is_encrypted(entry) != 0});
  }
  members_ = std::move(members);
  return *members_;
}

const RomSet::Member* RomSet::FindMember(const std::string& name) const {
  // A name given twice in an archive: the first member of that name is the one read.
  for (const Member& member : Members())
    if (member.name == name) return &member;
  return nullptr;
}

std::optional<ChipPlace> RomSet::FindByCrc(uint32_t crc, uint32_t size) const {
  std::map<std::string, size_t> unread;
  for (const Member& member : Members())
    if (member.size == int64_t{size} && !member.encrypted && !crcs_.count(member.name))
      unread[member.name] = size;
  if (!unread.empty())
    ReadMembers(unread, [&](const std::string& name, std::vector<uint8_t>& bytes) {
      crcs_[name] = Crc32(bytes);
    });
  for (const Member& member : Members()) {
    const auto known = crcs_.find(member.name);
    if (member.size == int64_t{size} && known != crcs_.end() && known->second == crc)
      return ChipPlace{member.name, member.size, true};
  }
  return std::nullopt;
}

std::optional<ChipPlace> RomSet::FindByName(const ChipName& chip) const {
  if (form_ != SetForm::None)
    for (const std::string& name : chip.names) {
      if (form_ == SetForm::Folder) {
        const int64_t bytes = files::FileSize(path_ / name);
        if (bytes >= 0) return ChipPlace{name, bytes, false};
      } else if (const Member* member = FindMember(name)) {
        return ChipPlace{name, member->size, false};
      }
    }
  if (!parent_) return std::nullopt;
  std::optional<ChipPlace> place = parent_->FindByName(chip);
  if (place) ++place->level;
  return place;
}

std::optional<ChipPlace> RomSet::FindByCrcInChain(const ChipName& chip, uint32_t size) const {
  if (form_ != SetForm::None)
    if (auto place = FindByCrc(*chip.crc32, size)) {
      if (log_)
        *log_ << "notice: " << Where(place->member).string() << " is taken for chip "
              << chip.primary() << ": it has that chip's CRC32 " << Hex8(*chip.crc32) << "\n";
      return place;
    }
  if (!parent_) return std::nullopt;
  std::optional<ChipPlace> place = parent_->FindByCrcInChain(chip, size);
  if (place) ++place->level;
  return place;
}

// A chip's names are looked for in the whole chain before any CRC32 is computed: the search by
// CRC32 reads every member of the chip's size.
const ChipPlace& RomSet::Locate(const ChipName& chip, uint32_t size) const {
  if (const auto known = places_.find(chip.primary()); known != places_.end()) return known->second;
  ChipPlace place;
  if (found()) {
    if (auto byName = FindByName(chip))
      place = std::move(*byName);
    else if (chip.crc32)
      if (auto byCrc = FindByCrcInChain(chip, size)) place = std::move(*byCrc);
  }
  return places_[chip.primary()] = std::move(place);
}

fs::path RomSet::FileOf(const ChipName& chip, uint32_t size) const {
  const ChipPlace& place = Locate(chip, size);
  if (!place.found()) return {};
  const RomSet& holder = Holder(place);
  return holder.IsArchive() ? holder.path_ : holder.path_ / place.member;
}

void RomSet::ReadMembers(const std::map<std::string, size_t>& limits, const MemberBytes& each,
                         uint64_t passedOver) const {
  std::vector<uint8_t> bytes;
  if (form_ == SetForm::Folder) {
    for (const auto& [name, limit] : limits) {
      const int64_t size = files::FileSize(path_ / name);
      if (size < 0) continue;
      bytes.resize(std::min<uint64_t>(static_cast<uint64_t>(size), limit));
      bytes.resize(files::ReadPrefix(path_ / name, bytes));
      each(name, bytes);
    }
    return;
  }
  if (!IsArchive()) return;
  // The pass ends after the last wanted member that is there, so that the members behind it
  // are never inflated.
  size_t there = 0;
  for (const auto& [name, limit] : limits) there += FindMember(name) != nullptr;
  if (there == 0) return;
  const Archive a = OpenArchive(path_);
  std::map<std::string, bool> done;
  archive_entry* entry = nullptr;
  while (done.size() < there && NextFile(a.get(), path_, entry)) {
    const std::string name = EntryName(entry);
    const auto wanted = limits.find(name);
    if (wanted == limits.end() || done.count(name)) {
      if (form_ == SetForm::SevenZip) Drain(a.get(), entry, path_, name, passedOver);
      continue;
    }
    done[name] = true;
    const size_t limit = wanted->second;
    if (archive_entry_is_encrypted(entry))
      Refused(path_, name, "is encrypted; only unencrypted members are read");
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0 &&
        static_cast<uint64_t>(archive_entry_size(entry)) > limit)
      Refused(path_, name,
              "holds " + std::to_string(archive_entry_size(entry)) + " bytes, more than the " +
                  std::to_string(limit) + " of the chip it is taken for; it is not read");
    ReadEntry(a.get(), path_, name, limit, bytes);
    each(name, bytes);
  }
}

RomSet FindRomSet(const fs::path& dir, const fs::path& roms, const std::string& name,
                  std::ostream* log, std::vector<std::string>* others) {
  std::vector<RomSet> present;
  std::error_code same;
  // A roms folder that is the data folder (under another spelling too) is looked in once.
  const bool romsIsDir = !roms.empty() && fs::equivalent(dir, roms, same);
  for (const fs::path& place : {dir, romsIsDir ? fs::path() : roms}) {
    if (place.empty()) continue;
    std::error_code error;
    if (fs::is_directory(place / name, error)) present.emplace_back(SetForm::Folder, place / name);
    if (fs::is_regular_file(place / (name + ".zip"), error))
      present.emplace_back(SetForm::Zip, place / (name + ".zip"));
    if (fs::is_regular_file(place / (name + ".7z"), error))
      present.emplace_back(SetForm::SevenZip, place / (name + ".7z"));
  }
  if (present.empty()) return RomSet(SetForm::None, dir / name, log);
  if (others)
    for (size_t k = 1; k < present.size(); ++k) others->push_back(present[k].Describe());
  if (present.size() > 1 && log) {
    *log << "notice: the " << name << " set is read from " << present[0].Describe()
         << "; also there and not read:";
    for (size_t k = 1; k < present.size(); ++k) *log << " " << present[k].Describe();
    *log << "\n";
  }
  return RomSet(present[0].form(), present[0].path(), log);
}

}  // namespace facetry
