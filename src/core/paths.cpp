/*
 * Splits and checks GBK path strings byte by byte. PathParts, FolderOf and FileNamePart each give
 * ForEachSeparator their own separators and work from the positions it reports; IsContainedEntry
 * judges the parts that PathParts returns. The views returned point into the caller's path and
 * must not outlive it.
 */
#include "paths.h"

#include "gbk.h"

namespace updater {
namespace {

// Calls onSeparator(index) for each byte that is one of separators and not the trail byte of a character.
template <typename OnSeparator>
void ForEachSeparator(std::string_view path, std::string_view separators, OnSeparator onSeparator) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      // Steps over the trail byte: in the pair 0x95 0x5C the second byte equals '\' but belongs to
      // the character.
      ++i;
      continue;
    }
    if (separators.find(path[i]) != std::string_view::npos) onSeparator(i);
  }
}

}  // namespace

std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  ForEachSeparator(path, "\\/", [&](std::size_t at) {
    parts.push_back(path.substr(start, at - start));
    start = at + 1;
  });
  // The rest is added even when empty, so "a\" gives "a" and "", and an empty path gives one empty
  // part.
  parts.push_back(path.substr(start));
  return parts;
}

std::string FolderOf(std::string_view path) {
  std::size_t cut = 0;
  ForEachSeparator(path, "\\", [&](std::size_t at) { cut = at + 1; });
  std::string folder(path.substr(0, cut));
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string_view FileNamePart(std::string_view path) {
  std::size_t start = 0;
  ForEachSeparator(path, "\\:", [&](std::size_t at) { start = at + 1; });
  return path.substr(start);
}

bool IsContainedEntry(std::string_view entry) {
  if (!entry.empty() && (entry.front() == '\\' || entry.front() == '/')) return false;  // rooted or UNC
  // A plain search is enough here, as GBK trail bytes start at 0x40, above ':'.
  if (entry.find(':') != std::string_view::npos) return false;                          // a drive or a stream
  for (const std::string_view part : PathParts(entry)) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace updater
