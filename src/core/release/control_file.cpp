/*
 * Reads the settings in the control file's RunData section and interprets them. ParseControlFile
 * keeps each value as text; the other functions turn a single value into a flag or a number when
 * asked, and text they do not recognise yields false or 0.
 */
#include "release/control_file.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/ini.h"

namespace updater {

bool NewOkAsksForFetch(const std::string& newOk) {
  const std::string_view trimmed = TrimSpaceAndControls(newOk);
  return trimmed.empty() || trimmed == "0";
}

bool NeedRunIsSet(const std::string& needRun) {
  return needRun == "1";
}

bool ApplyOnExitIsSet(const std::string& applyOnExit) {
  return applyOnExit == "1";
}

std::int32_t ConvertAutoUpdate(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  unsigned base = 10;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "0x", counts as 0.
  if (i == text.size()) return 0;

  // Decimal must fit a signed 32-bit number; hexadecimal may use all 32 bits.
  const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return 0;
    }
    value = value * base + digit;
    // Tested after each digit, so value fits 32 bits before the next multiplication and cannot
    // overflow its 64.
    if (value > limit) return 0;
  }
  // The negation wraps and the low 32 bits are kept: "-5" gives 0xFFFFFFFB, which is -5 as a
  // signed number, and "$FFFFFFFF" gives -1.
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - value) : value);
  return static_cast<std::int32_t>(bits);
}

ControlValues ParseControlFile(std::string_view bytes) {
  // The values are filled in by position, so their order here must match the fields of
  // ControlValues.
  return {IniRead(bytes, kRunDataSection, "NewOK"),       IniRead(bytes, kRunDataSection, "CurrentVer"),
          IniRead(bytes, kRunDataSection, "AutoUpdate"),  IniRead(bytes, kRunDataSection, "NeedRun"),
          IniRead(bytes, kRunDataSection, "ApplyOnExit"), IniRead(bytes, kRunDataSection, "Channel"),
          IniRead(bytes, kRunDataSection, "Language")};
}

}  // namespace updater
