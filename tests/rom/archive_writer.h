#pragma once
// Zip and 7z archives made in the test with libarchive's writer, and chip bytes with a chosen
// CRC32, so that a synthetic chip can pass for a known good dump.
#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace archive_writer {

namespace fs = std::filesystem;

enum class Kind {
  Zip,           // deflate
  ZipStored,     // no compression: member bytes appear as they are in the file
  ZipEncrypted,  // traditional zip encryption
  SevenZip,      // LZMA, one solid block
};

struct Member {
  std::string name;
  std::vector<uint8_t> bytes;
};

inline void Check(archive* a, int status, const char* what) {
  if (status < ARCHIVE_OK)
    throw std::runtime_error(std::string(what) + ": " +
                             (archive_error_string(a) ? archive_error_string(a) : "failed"));
}

inline void Write(const fs::path& file, Kind kind, const std::vector<Member>& members) {
  archive* a = archive_write_new();
  if (kind == Kind::SevenZip) {
    Check(a, archive_write_set_format_7zip(a), "7z format");
    // The fastest LZMA level keeps the tests quick; the reader is the same for every level.
    Check(a, archive_write_set_options(a, "7zip:compression=lzma1,7zip:compression-level=1"),
          "7z options");
  } else {
    Check(a, archive_write_set_format_zip(a), "zip format");
    if (kind == Kind::ZipStored)
      Check(a, archive_write_set_options(a, "zip:compression=store"), "store");
    if (kind == Kind::ZipEncrypted) {
      Check(a, archive_write_set_options(a, "zip:encryption=zipcrypt"), "encryption");
      Check(a, archive_write_set_passphrase(a, "secret"), "passphrase");
    }
  }
  Check(a, archive_write_open_filename(a, file.c_str()), "open");
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, static_cast<la_int64_t>(member.bytes.size()));
    Check(a, archive_write_header(a, entry), "header");
    if (!member.bytes.empty() && archive_write_data(a, member.bytes.data(), member.bytes.size()) !=
                                     static_cast<la_ssize_t>(member.bytes.size()))
      Check(a, ARCHIVE_FATAL, "data");
    archive_entry_free(entry);
  }
  Check(a, archive_write_close(a), "close");
  archive_write_free(a);
}

// zlib's CRC32 table entry i (reflected polynomial 0xEDB88320).
inline uint32_t TableEntry(uint32_t i) {
  uint32_t c = i;
  for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  return c;
}

// Replaces the last four bytes of `bytes` so that its CRC32 becomes `crc`: the register is
// walked back from the wanted value over four steps (each table entry has a distinct top byte),
// and the four bytes are what turns the register after the prefix into that walked-back value.
inline void ForceCrc(std::vector<uint8_t>& bytes, uint32_t crc) {
  if (bytes.size() < 4) throw std::invalid_argument("ForceCrc needs four bytes");
  const size_t prefix = bytes.size() - 4;
  const uint32_t before = ~static_cast<uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(prefix)));
  uint32_t state = ~crc;
  for (int step = 0; step < 4; ++step) {
    uint32_t index = 0;
    while ((TableEntry(index) >> 24) != (state >> 24)) ++index;
    state = ((state ^ TableEntry(index)) << 8) | index;
  }
  const uint32_t tail = state ^ before;
  for (int k = 0; k < 4; ++k) bytes[prefix + size_t(k)] = static_cast<uint8_t>(tail >> (8 * k));
}

}  // namespace archive_writer
