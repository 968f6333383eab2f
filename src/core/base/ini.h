// Reading and writing values of INI files held as bytes, with the behaviour of the Windows profile
// functions that the update files rely on.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace updater {

inline constexpr std::size_t kIniValueLimit = 2047;

// The value of key in section: section and key compared without regard to ASCII case; blanks trimmed; one
// pair of enclosing quotes removed; cut to 2047 bytes. Empty when the section or key is missing.
std::string IniRead(std::string_view fileBytes, std::string_view section, std::string_view key);

// Every key of the section with its value as IniRead gives it, keyed by the key in ASCII upper case (so a
// look-up ignores case as IniRead does); where a key stands twice, the first wins.
std::map<std::string, std::string> IniReadSection(std::string_view fileBytes, std::string_view section);

// The file with key set to value: replaced in place, or appended to the end of the section, or the section
// appended to the file. Every other line stays as it was.
std::string IniWrite(std::string_view fileBytes, std::string_view section, std::string_view key,
                     std::string_view value);

}  // namespace updater
