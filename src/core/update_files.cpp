/*
 * Reads and writes single values of the updater's INI files and converts their text into the
 * fields of UpdaterState. Each read loads the file afresh, so nothing is cached between calls.
 * CreateFileLists must run before LoadFileLists, which reads the two comma-separated lists through
 * ReadUpdateValue and cuts them with SplitString. Failures there are swallowed, leaving the state
 * as far as it was filled.
 */
#include "update_files.h"

#include <limits>

#include "gbk.h"
#include "ini.h"

namespace updater {

// The casts to unsigned char keep double-byte text whole: as signed values, bytes from 0x80 up
// would be negative and be cut off as blanks. Text of blanks alone gives an empty string.
std::string TrimControl(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 32) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return text.substr(begin, end - begin);
}

bool NewOkAsksForFetch(const std::string& newOk) {
  const std::string trimmed = TrimControl(newOk);
  return trimmed.empty() || trimmed == "0";
}

bool NeedRunIsSet(const std::string& needRun) {
  return needRun == "1";
}

// Accepts leading spaces, one sign, then decimal digits or hexadecimal after $, x or 0x. "$1F"
// gives 31, "-12" gives -12, while "12 " gives 0 because of the trailing space.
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
  // Nothing followed the sign or the prefix, as in "-" or "0x".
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
    // Checking after each digit also keeps the 64-bit value from overflowing, since it is at most
    // 0xFFFFFFFF before the next multiplication.
    if (value > limit) return 0;
  }
  // Negation wraps in unsigned arithmetic and the low 32 bits are kept: "$FFFFFFFF" becomes -1,
  // and "-2147483648" the smallest 32-bit integer.
  const auto bits = static_cast<std::uint32_t>(negative ? (0 - value) : value);
  return static_cast<std::int32_t>(bits);
}

// Empty pieces are kept: "a,,b" gives "a", "" and "b", and "a," ends with an empty piece.
void SplitString(const std::string& text, const std::string& separator, TextList* list) {
  if (list == nullptr || text.empty() || separator.empty()) return;
  try {
    list->clear();
    std::size_t start = 0;
    for (std::size_t found = text.find(separator); found != std::string::npos;
         found = text.find(separator, start)) {
      list->push_back(text.substr(start, found - start));
      start = found + separator.size();
    }
    list->push_back(text.substr(start));
  } catch (...) {
    // What was appended stays.
  }
}

// The second byte of a GBK character can be 0x5C, the code of the backslash, so lead bytes are
// skipped together with their partner. A path without a backslash gives "\".
std::string FolderOf(const std::string& path) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == '\\') cut = i + 1;
  }
  std::string folder = path.substr(0, cut);
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string ReadIniValue(System& system, const std::string& path, const std::string& section,
                         const std::string& key) {
  const auto bytes = system.ReadFile(path);
  return bytes ? IniRead(*bytes, section, key) : std::string();
}

void WriteIniValue(System& system, const std::string& path, const std::string& section,
                   const std::string& key, const std::string& value) {
  const auto bytes = system.ReadFile(path);
  system.WriteFile(path, IniWrite(bytes ? *bytes : std::string(), section, key, value));
}

void ReadUpdateValue(System& system, const std::string& fileName, const std::string& section,
                     const std::string& key, std::string& value) {
  try {
    const std::string path = FolderOf(system.ModuleFileName()) + fileName;
    // Only a missing file keeps the caller's value; a file without the key sets it to empty.
    if (!system.FileExists(path)) return;
    value = ReadIniValue(system, path, section, key);
  } catch (...) {
    // A missing or unreadable list reads as what the caller passed.
  }
}

void CreateFileLists(UpdaterState& state) {
  try {
    state.UpdateFiles.emplace();
    state.DeleteFiles.emplace();
  } catch (...) {
  }
}

void LoadFileLists(System& system, UpdaterState& state) {
  try {
    // Cleared here because SplitString leaves its list alone for empty text; otherwise a reload
    // with an empty value would keep the old names.
    if (state.UpdateFiles) state.UpdateFiles->clear();
    if (state.DeleteFiles) state.DeleteFiles->clear();
    try {
      std::string deleteList;
      std::string updateList;
      ReadUpdateValue(system, kUpdateFileName, kSection, "DeleteFileList", deleteList);
      ReadUpdateValue(system, kUpdateFileName, kSection, "UpdateFileList", updateList);
      SplitString(deleteList, ",", state.DeleteFiles ? &*state.DeleteFiles : nullptr);
      SplitString(updateList, ",", state.UpdateFiles ? &*state.UpdateFiles : nullptr);
    } catch (...) {
    }
    // A count above 2147483647 is stored as 0 instead of being forced into 32 bits.
    const std::size_t count = state.UpdateFiles ? state.UpdateFiles->size() : 0;
    state.UpdateFileCount = static_cast<std::int32_t>(
        count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ? 0 : count);
  } catch (...) {
  }
}

}  // namespace updater
