#include "release/paths.h"

#include <array>

#include "base/ascii.h"
#include "base/catalogue.h"
#include "base/gbk.h"
#include "base/own_files.h"

namespace updater {
namespace {

// Calls onSeparator(index) for each byte that is one of separators and not the trail byte of a character.
template <typename OnSeparator>
void ForEachSeparator(std::string_view path, std::string_view separators, OnSeparator onSeparator) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (separators.find(path[i]) != std::string_view::npos) onSeparator(i);
  }
}

// Windows opens these as devices whatever folder or extension goes with them.
bool IsDeviceName(std::string_view part) {
  std::string_view base = part.substr(0, part.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = AsciiUpper(base);
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
    if (upper == device) return true;
  }
  return upper.size() == 4 && (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) && upper[3] >= '1' &&
         upper[3] <= '9';
}

bool HasForbiddenCharacter(std::string_view entry) {
  static const std::string forbidden = [] {
    std::string bytes = "*?<>|\"";
    for (char c = 0; c < 0x20; ++c) bytes += c;
    return bytes;
  }();
  bool found = false;
  ForEachSeparator(entry, forbidden, [&](std::size_t) { found = true; });
  return found;
}

// The parts as Windows resolves them: "." and empty parts name no folder, so "Update\.\x" and
// "Update\\x" are "Update\x", and ".\x" is "x".
std::vector<std::string_view> ResolvedParts(std::string_view entry) {
  std::vector<std::string_view> parts = PathParts(entry);
  std::erase_if(parts, [](std::string_view part) { return part.empty() || part == "."; });
  return parts;
}

// The files the staging folder holds for the updater itself; an entry naming one would let the list
// overwrite the control file, the journal, the release state or the log, in either folder.
bool IsOwnFile(const std::vector<std::string_view>& parts) {
  const std::string list = kUpdateFileName;
  const std::array<std::string, 8> own = {list,
                                          list + kSignatureSuffix,
                                          kFetchedListFileName,
                                          std::string(kFetchedListFileName) + kSignatureSuffix,
                                          kJournalFileName,
                                          kReleaseStateFileName,
                                          kLogFileName,
                                          std::string(kLogFileName) + kOlderLogSuffix};
  // Nothing of the administrators' folder may come from a list: it holds what the install step trusts.
  if (!parts.empty() && EqualsIgnoringAsciiCase(parts[0], kAdminFolderName)) return true;
  const bool inStaging = parts.size() == 2 && EqualsIgnoringAsciiCase(parts[0], kStagingFolderName);
  if (parts.size() != 1 && !inStaging) return false;
  for (const std::string& name : own) {
    if (EqualsIgnoringAsciiCase(parts.back(), name)) return true;
  }
  return false;
}

// A '~' and digits ending the name before its extension: the form Windows gives the short alias of a long
// name, which may open another file than the one the list names.
bool IsShortAlias(std::string_view part) {
  const std::string_view base = part.substr(0, part.rfind('.'));
  bool alias = false;
  ForEachSeparator(base, "~", [&](std::size_t at) {
    const std::string_view digits = base.substr(at + 1);
    alias = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  });
  return alias;
}

// The names the updater gives its own files beside an entry's (kept and incoming copies, variants, partial
// downloads); compared as bytes, since an entry's bytes followed by a suffix are the file the updater writes.
bool EndsInOwnSuffix(std::string_view name) {
  std::vector<std::string> suffixes = {kKeptSuffix, kIncomingSuffix, kPartialSuffix, kPartialValidatorSuffix};
  for (const char* kind : kVariantKinds) suffixes.push_back(std::string(kVariantMark) + kind);
  for (const std::string& suffix : suffixes) {
    if (name.size() >= suffix.size() &&
        EqualsIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix))
      return true;
  }
  return false;
}

}  // namespace

std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  ForEachSeparator(path, "\\/", [&](std::size_t at) {
    parts.push_back(path.substr(start, at - start));
    start = at + 1;
  });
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

std::string EntryRefusal(std::string_view entry) {
  const char* const kOutside = LoggedText(TextId::EntryOutside);
  if (!entry.empty() && (entry.front() == '\\' || entry.front() == '/')) return kOutside;  // rooted or UNC
  if (entry.find(':') != std::string_view::npos) return kOutside;  // a drive or a stream
  const std::vector<std::string_view> parts = PathParts(entry);
  for (const std::string_view part : parts) {
    if (part == "..") return kOutside;
  }
  for (const std::string_view part : parts) {
    if (IsDeviceName(part)) return LoggedText(TextId::EntryDevice);
  }
  for (const std::string_view part : parts) {
    // "." stays where it is; any other trailing dot or blank is dropped by Windows, so the name would not
    // be the one the list was checked under.
    if (part != "." && !part.empty() && (part.back() == '.' || part.back() == ' '))
      return LoggedText(TextId::EntryDotOrBlank);
  }
  if (HasForbiddenCharacter(entry)) return LoggedText(TextId::EntryForbiddenCharacter);
  const std::vector<std::string_view> resolved = ResolvedParts(entry);
  if (IsOwnFile(resolved)) return LoggedText(TextId::EntryOwnFile);
  for (const std::string_view part : resolved) {
    if (IsShortAlias(part)) return LoggedText(TextId::EntryShortAlias);
  }
  if (!resolved.empty() && EndsInOwnSuffix(resolved.back())) return LoggedText(TextId::EntryOwnSuffix);
  return {};
}

bool IsContainedEntry(std::string_view entry) {
  return EntryRefusal(entry).empty();
}

}  // namespace updater
