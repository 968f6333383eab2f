// ASCII byte helpers: case without regard to any code page, and trimming, each trim named by the bytes it
// takes for blanks (every reader of text here has its own idea of a blank, kept as it is).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace updater {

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

// ASCII-only upper-casing: other bytes, both bytes of a GBK double-byte character included, stay as they are.
std::string AsciiUpper(std::string_view text);

// SP and HTAB: HTTP's optional whitespace, around header values, cookie parts and chunk sizes.
constexpr bool IsSpaceOrTab(char c) {
  return c == ' ' || c == '\t';
}

// SP, HTAB, CR and LF: the blanks of a proxy setting, as the user or a script may have typed it.
constexpr bool IsSpaceTabOrLineEnd(char c) {
  return IsSpaceOrTab(c) || c == '\r' || c == '\n';
}

// SP, HTAB, CR, LF, VT and FF: what C's isspace takes in the "C" locale; the blanks of an INI file.
constexpr bool IsCWhitespace(char c) {
  return IsSpaceTabOrLineEnd(c) || c == '\v' || c == '\f';
}

// Bytes 0 to 32: every control byte below SP and SP itself (DEL is not among them); the control file's
// blanks.
constexpr bool IsSpaceOrControl(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// The text without the bytes isBlank takes at either end.
template <typename IsBlank>
constexpr std::string_view TrimmedBy(std::string_view text, IsBlank isBlank) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

constexpr std::string_view TrimSpaceAndTab(std::string_view text) {
  return TrimmedBy(text, IsSpaceOrTab);
}

constexpr std::string_view TrimSpaceTabAndLineEnds(std::string_view text) {
  return TrimmedBy(text, IsSpaceTabOrLineEnd);
}

constexpr std::string_view TrimCWhitespace(std::string_view text) {
  return TrimmedBy(text, IsCWhitespace);
}

constexpr std::string_view TrimSpaceAndControls(std::string_view text) {
  return TrimmedBy(text, IsSpaceOrControl);
}

}  // namespace updater
