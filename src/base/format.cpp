#include "base/format.h"

#include <algorithm>
#include <cstdio>

namespace facetry {

std::string ZeroPad(const std::string& text, int32_t width) {
  const auto length = static_cast<int64_t>(text.size());
  if (length >= width) return text;
  return std::string(static_cast<size_t>(width - length), '0') + text;
}

bool IsUpperHex(std::string_view digits, size_t least, size_t most) {
  if (digits.size() < least || digits.size() > most) return false;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

std::string HexDigits(uint32_t value, int32_t digits) {
  // A walk names thousands of files by address: no formatted print for each.
  char text[8];
  char* start = text + sizeof text;
  do {
    *--start = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  const auto length = static_cast<int32_t>(text + sizeof text - start);
  std::string out(static_cast<size_t>(std::max(digits - length, 0)), '0');
  out.append(start, text + sizeof text);
  return out;
}

std::string Hex(uint32_t value, int32_t digits) {
  return "0x" + HexDigits(value, digits);
}

std::string Hex64(uint64_t value, int32_t digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
  return "0x" + ZeroPad(text, digits);
}

std::string Counted(int64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0 when it does not
// start with one (a stray continuation byte, an overlong form, a surrogate, beyond U+10FFFF, or
// cut short).
size_t Utf8Length(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8Length(text);
    out.append(length ? text.substr(0, length) : std::string_view("\xEF\xBF\xBD"));
    text.remove_prefix(length ? length : 1);
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    const unsigned char c = static_cast<unsigned char>(text[0]);
    const size_t length = Utf8Length(text);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else if (length == 0) {
      // A byte that is not UTF-8 (a folder name on disk may hold any byte): the replacement
      // character, so that the document stays valid.
      out += "\\ufffd";
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length ? length : 1);
  }
  return out + "\"";
}

}  // namespace facetry
