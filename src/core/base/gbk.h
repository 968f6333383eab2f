// Byte-level helpers for GBK (code page 936) texts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updater {

// True when the byte starts a double-byte character.
constexpr bool IsGbkLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

// The largest length <= limit at which the text can be cut without splitting a double-byte character.
std::size_t GbkSafeCut(std::string_view text, std::size_t limit);

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when they differ only in the case of ASCII letters.
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// ASCII-only upper-casing: other bytes, both bytes of a double-byte character included, stay as they are.
std::string AsciiUpper(std::string_view text);

}  // namespace updater
