#pragma once
// Number formatting shared by messages and file names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace facetry {

// "0" x (width - length) followed by text; a longer text comes back unchanged.
std::string ZeroPad(const std::string& text, int32_t width);
// Upper-case hexadecimal digits without prefix, zero-padded to `digits`: HexDigits(0xA, 2) "0A".
std::string HexDigits(uint32_t value, int32_t digits);
// "0x0283FBB4": the same digits with a 0x prefix.
std::string Hex(uint32_t value, int32_t digits = 8);
// Whether `digits` are `least` to `most` upper-case hexadecimal digits, as names hold them.
bool IsUpperHex(std::string_view digits, size_t least, size_t most);
// The same for a 64-bit value: at least `digits` digits, more where the value needs them.
std::string Hex64(uint64_t value, int32_t digits = 8);

// "1 object", "2 objects": the count and the word that goes with it.
std::string Counted(int64_t count, std::string_view one, std::string_view many);

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it does not
// start with one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or
// cut short).
size_t Utf8Length(std::string_view text);
// `text` with each byte that is not part of well-formed UTF-8 as U+FFFD, for documents that
// declare UTF-8 (a folder name on disk may hold any byte, Latin-1 among them).
std::string ValidUtf8(std::string_view text);
// `text` as a JSON string: quotes, backslashes and control characters escaped, and each byte
// that is not part of well-formed UTF-8 (names on disk may hold any) as U+FFFD, so that the
// document is valid UTF-8 whatever the names hold.
std::string JsonString(std::string_view text);

}  // namespace facetry

// Numbers stored in file headers. The caller has checked that the bytes are there.

namespace facetry {

// The `count` bytes (1 to 4) at `at`, least significant first.
inline uint32_t LittleEndian(std::span<const uint8_t> bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + size_t(i)];
  return value;
}

// The four bytes at `at`, most significant first.
inline uint32_t BigEndian32(std::span<const uint8_t> bytes, size_t at) {
  return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
         bytes[at + 3];
}

}  // namespace facetry

// The program's version: `--version` prints "1.0.0", the OBJ/MTL header line says "v1.0.0". The
// numbers are set in one place, project(VERSION) in CMakeLists.txt, which version.cpp is built
// with.

namespace facetry {

struct Version {
  int Major, Minor, Revision;
};
Version ProgramVersion();

// "1.0.0"
std::string VersionText();

}  // namespace facetry
