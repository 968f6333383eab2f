#include "base/ini.h"

#include <map>
#include <vector>

#include "base/ascii.h"

namespace updater {
namespace {

// One line of the file: where it starts, where its text ends (before the line end) and where the next
// line starts.
struct Line {
  std::size_t begin;
  std::size_t end;
  std::size_t next;
};

std::vector<Line> SplitLines(std::string_view bytes) {
  std::vector<Line> lines;
  std::size_t begin = 0;
  while (begin < bytes.size()) {
    std::size_t newline = bytes.find('\n', begin);
    const std::size_t next = newline == std::string_view::npos ? bytes.size() : newline + 1;
    std::size_t end = newline == std::string_view::npos ? bytes.size() : newline;
    if (end > begin && bytes[end - 1] == '\r') --end;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

// The section name of a line "[name]", or nothing when the line is no section header.
bool SectionName(std::string_view line, std::string_view& name) {
  line = TrimCWhitespace(line);
  if (line.empty() || line.front() != '[') return false;
  const std::size_t close = line.rfind(']');
  name = TrimCWhitespace(
      line.substr(1, close == std::string_view::npos || close == 0 ? line.size() - 1 : close - 1));
  return true;
}

// Splits "key = value"; a line without '=' is a key with no value.
void KeyAndValue(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) {
    key = TrimCWhitespace(line);
    value = {};
  } else {
    key = TrimCWhitespace(line.substr(0, equals));
    value = TrimCWhitespace(line.substr(equals + 1));
  }
}

// Index range [first, last) of the lines of the first section with that name; first = npos when absent.
struct SectionRange {
  std::size_t header = std::string_view::npos;
  std::size_t last = 0;  // one past the last line of the section
};

SectionRange FindSection(std::string_view bytes, const std::vector<Line>& lines, std::string_view section) {
  SectionRange range;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view name;
    if (!SectionName(bytes.substr(lines[i].begin, lines[i].end - lines[i].begin), name)) continue;
    if (range.header != std::string_view::npos) {
      range.last = i;
      return range;
    }
    if (EqualsIgnoringAsciiCase(name, TrimCWhitespace(section))) range.header = i;
  }
  range.last = lines.size();
  return range;
}

// A value as the profile functions hand it back: one pair of enclosing quotes removed, cut at a NUL (they
// return a zero-terminated text) and to 2047 bytes.
std::string ProfileValue(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  value = value.substr(0, value.find('\0'));
  return std::string(value.substr(0, kIniValueLimit));
}

// Calls onEntry(key, value) for each line of the section that has a key, in order, until it returns false.
template <typename OnEntry>
void ForEachEntry(std::string_view fileBytes, std::string_view section, OnEntry onEntry) {
  const auto lines = SplitLines(fileBytes);
  const SectionRange range = FindSection(fileBytes, lines, section);
  if (range.header == std::string_view::npos) return;
  for (std::size_t i = range.header + 1; i < range.last; ++i) {
    std::string_view lineKey;
    std::string_view value;
    KeyAndValue(fileBytes.substr(lines[i].begin, lines[i].end - lines[i].begin), lineKey, value);
    if (!lineKey.empty() && !onEntry(lineKey, value)) return;
  }
}

}  // namespace

std::string IniRead(std::string_view fileBytes, std::string_view section, std::string_view key) {
  std::string found;
  ForEachEntry(fileBytes, section, [&](std::string_view lineKey, std::string_view value) {
    if (!EqualsIgnoringAsciiCase(lineKey, TrimCWhitespace(key))) return true;
    found = ProfileValue(value);
    return false;
  });
  return found;
}

std::map<std::string, std::string> IniReadSection(std::string_view fileBytes, std::string_view section) {
  std::map<std::string, std::string> entries;
  ForEachEntry(fileBytes, section, [&](std::string_view key, std::string_view value) {
    entries.emplace(AsciiUpper(key), ProfileValue(value));
    return true;
  });
  return entries;
}

std::string IniWrite(std::string_view fileBytes, std::string_view section, std::string_view key,
                     std::string_view value) {
  const auto lines = SplitLines(fileBytes);
  const std::string newLine = std::string(key) + "=" + std::string(value);
  const SectionRange range = FindSection(fileBytes, lines, section);

  std::string result;
  if (range.header == std::string_view::npos) {
    result = std::string(fileBytes);
    if (!result.empty() && result.back() != '\n') result += "\r\n";
    result += "[" + std::string(section) + "]\r\n" + newLine + "\r\n";
    return result;
  }

  std::size_t lastContent = range.header;
  for (std::size_t i = range.header + 1; i < range.last; ++i) {
    std::string_view lineKey;
    std::string_view lineValue;
    const std::string_view text = fileBytes.substr(lines[i].begin, lines[i].end - lines[i].begin);
    KeyAndValue(text, lineKey, lineValue);
    if (!lineKey.empty() && EqualsIgnoringAsciiCase(lineKey, TrimCWhitespace(key))) {
      result = std::string(fileBytes.substr(0, lines[i].begin)) + newLine;
      result += fileBytes.substr(lines[i].end);
      return result;
    }
    if (!TrimCWhitespace(text).empty()) lastContent = i;
  }

  // Append after the section's last non-blank line, keeping the blank lines that separate sections.
  const Line& after = lines[lastContent];
  result = std::string(fileBytes.substr(0, after.next));
  // The last line had no line end (a lone CR is none: the reader splits at LF only).
  if (after.next == 0 || fileBytes[after.next - 1] != '\n') result += "\r\n";
  result += newLine + "\r\n";
  result += fileBytes.substr(after.next);
  return result;
}

}  // namespace updater
