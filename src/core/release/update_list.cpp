/*
 * Turns the bytes of an update list into an UpdateList and handles the NeedRun=0 line that gets
 * written back into such a list. ParseUpdateList reads the sections in a fixed order, since the
 * variants are matched against the file names and hashes gathered before them. A malformed
 * [Release] is dropped as a whole, while a malformed file or variant value costs just that value.
 * ParseDecimal, AddFingerprints and IsProductId are strict, and the release state's parser uses
 * them too.
 */
#include "release/update_list.h"

#include <algorithm>
#include <limits>

#include "base/ascii.h"
#include "base/ini.h"
#include "release/control_file.h"

namespace updater {
namespace {

constexpr char kNeedRunKey[] = "NeedRun";
constexpr std::string_view kWrittenBackLine = "NeedRun=0\r\n";

// Epoch and RevokeKeys, the values only a root key may set; false when one is there but malformed.
bool ParseKeyChanges(const std::string& epoch, const std::string& revoked, ReleaseInfo& release) {
  if (!epoch.empty()) {
    const auto value = ParseDecimal(epoch, 19);
    if (!value) return false;
    release.epoch = *value;
  }
  return AddFingerprints(revoked, release.revokedKeys);
}

// Rollout= alone, or RolloutStart= with RolloutDays=; nothing when none is there. False when what is there
// is malformed or mixed, and then the whole section is.
bool ParseRollout(const auto& value, std::optional<Rollout>* rollout) {
  const std::string percent = value("Rollout");
  const std::string start = value("RolloutStart");
  const std::string days = value("RolloutDays");
  // No rollout is set in this case, which RolloutShare takes as 100 percent.
  if (percent.empty() && start.empty() && days.empty()) return true;
  if (!percent.empty()) {
    const auto parsed = ParseDecimal(percent, 3);
    // Three digits let 101 to 999 through ParseDecimal, hence the check against 100. Rollout=0 is
    // valid and offers the release to no machine.
    if (!parsed || *parsed > 100 || !start.empty() || !days.empty()) return false;
    *rollout = Rollout{static_cast<std::uint32_t>(*parsed)};
    return true;
  }
  // A missing value is empty text, which ParseDecimal refuses, so neither key is accepted without
  // the other. Zero days is refused because days == 0 marks a fixed share in Rollout.
  const auto parsedStart = ParseDecimal(start, 18);
  const auto parsedDays = ParseDecimal(days, 4);
  if (!parsedStart || !parsedDays || *parsedDays == 0 || *parsedDays > kMaxRolloutDays) return false;
  *rollout = Rollout{100, static_cast<std::int64_t>(*parsedStart), static_cast<std::uint32_t>(*parsedDays)};
  return true;
}

std::optional<ReleaseInfo> ParseRelease(std::string_view bytes) {
  const auto section = IniReadSection(bytes, kReleaseSection);
  // A missing key and an empty value look the same to the callers: both give an empty string.
  auto value = [&section](const char* key) {
    const auto found = section.find(AsciiUpper(key));
    return found == section.end() ? std::string() : found->second;
  };
  const std::string product = value("Product");
  const auto serial = ParseDecimal(value("Serial"), 19);
  const auto expires = ParseDecimal(value("Expires"), 18);
  if (!IsProductId(product) || !serial || !expires) return std::nullopt;
  ReleaseInfo release{product, *serial, static_cast<std::int64_t>(*expires)};
  if (!ParseKeyChanges(value("Epoch"), value("RevokeKeys"), release)) return std::nullopt;
  release.channel = value("Channel");
  if (!release.channel.empty() && !IsChannelName(release.channel)) return std::nullopt;
  if (!ParseRollout(value, &release.rollout)) return std::nullopt;
  return release;
}

// Each key of [Variants] is an entry, "|", and "gz" or the hex SHA-256 of the version a patch starts from.
// Keys for files without a [Files] value are ignored: nothing could check what they make.
std::map<std::string, FileVariants> ParseVariants(std::string_view bytes, const UpdateList& list) {
  std::map<std::string, FileVariants> variants;
  const auto section = IniReadSection(bytes, kVariantsSection);
  for (const std::string& name : list.updateFiles) {
    const auto target = list.listedFiles.find(name);
    if (target == list.listedFiles.end() || variants.count(name)) continue;
    const std::string prefix = AsciiUpper(name) + "|";
    FileVariants found;
    // Keys are sorted, so those that share the prefix stand together and the loop ends at the
    // first other one. The "|" in the prefix keeps "a.ex" from picking up the keys of "a.exe".
    for (auto at = section.lower_bound(prefix); at != section.end() && at->first.starts_with(prefix); ++at) {
      const std::string_view kind = std::string_view(at->first).substr(prefix.size());
      const auto variant = ParseListedFile(at->second);
      if (!variant) continue;
      // In capitals because the keys are matched in upper case, like the prefix above.
      if (kind == "GZ") {
        found.compressed = *variant;
      } else if (const auto source = ParseSha256Hex(kind)) {
        // A patch from the listed result itself could never be used.
        if (*source != target->second.sha256 && found.patches.size() < kMaxPatchesPerFile)
          found.patches.push_back({*source, *variant});
      }
    }
    if (found.compressed || !found.patches.empty()) variants.emplace(name, std::move(found));
  }
  return variants;
}

}  // namespace

std::string CompressedEntry(const std::string& name) {
  return name + ".gz";
}

std::string PatchEntry(const std::string& name, const Sha256Digest& source) {
  return name + "." + HexOf(source).substr(0, 16) + ".patch";
}

std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::size_t maxDigits) {
  // 19 digits are the most that fit whatever they are: 9999999999999999999 is below 2^64 - 1, so
  // the loop cannot overflow.
  if (text.empty() || text.size() > maxDigits || maxDigits > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool AddFingerprints(std::string_view text, std::vector<Sha256Digest>& keys) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const auto key = ParseSha256Hex(text.substr(0, comma));
    // Refuses a comma at the very end. Without a comma, npos + 1 wraps to 0, which never equals
    // the size of the non-empty text.
    if (!key || comma + 1 == text.size()) return false;
    // Also skips keys the caller already had in the vector. On a later failure the keys added so
    // far stay in it, so callers drop the result.
    if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return true;
}

bool IsProductId(std::string_view text) {
  if (text.empty() || text.size() > 64) return false;
  for (const char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::int32_t UpdateList::UpdateFileCount() const {
  const std::size_t count = updateFiles.size();
  // A count too large for the return type gives 0 instead of a wrapped number.
  return count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
             ? 0
             : static_cast<std::int32_t>(count);
}

const std::string& UpdateList::TitleFor(Language language) const {
  const auto found = titles.find(language);
  // A title of nothing but blanks or control characters counts as missing. The reference returned
  // points into this list and lives no longer than it.
  return found != titles.end() && !TrimSpaceAndControls(found->second).empty() ? found->second : title;
}

UpdateList ParseUpdateList(std::string bytes) {
  UpdateList list;
  const auto runData = IniReadSection(bytes, kRunDataSection);
  auto value = [&runData](const char* key) {
    const auto found = runData.find(AsciiUpper(key));
    return found == runData.end() ? std::string() : found->second;
  };
  list.title = value("TitleStr");
  list.newVersion = value("NewVer");
  list.baseUrl = value("URL");
  list.runFile = value("RunFile");
  SplitString(value("UpdateFileList"), ",", &list.updateFiles);
  SplitString(value("DeleteFileList"), ",", &list.deleteFiles);
  const auto files = IniReadSection(bytes, kFilesSection);
  for (const std::string& name : list.updateFiles) {
    const auto found = files.find(AsciiUpper(name));
    if (found == files.end()) continue;
    // A name without a well-formed [Files] value stays in updateFiles but gets no entry in
    // listedFiles, and therefore no variants.
    if (const auto listed = ParseListedFile(found->second)) list.listedFiles.emplace(name, *listed);
  }
  for (const auto& [key, text] : IniReadSection(bytes, kTitlesSection)) {
    // emplace keeps the first title when two keys stand for the same language.
    if (const auto language = LanguageOfTag(key)) list.titles.emplace(*language, text);
  }
  list.release = ParseRelease(bytes);
  // Needs updateFiles and listedFiles filled in already. The bytes are moved away only after this
  // last read.
  list.variants = ParseVariants(bytes, list);
  list.bytes = std::move(bytes);
  return list;
}

std::string WithNeedRunWrittenBack(std::string_view bytes) {
  return IniWrite(bytes, kRunDataSection, kNeedRunKey, "0");
}

std::optional<std::string> WithoutNeedRunWriteBack(std::string_view bytes) {
  // Each line "NeedRun=0" is a candidate; the one whose removal the write-back would undo exactly is it.
  for (std::size_t at = bytes.find(kWrittenBackLine); at != std::string_view::npos;
       at = bytes.find(kWrittenBackLine, at + 1)) {
    // The match has to begin a line, so the tail of a line such as "XNeedRun=0" is passed over.
    if (at > 0 && bytes[at - 1] != '\n') continue;
    std::string before(bytes.substr(0, at));
    before += bytes.substr(at + kWrittenBackLine.size());
    // Comparing the whole text tells the written-back line from an equal one elsewhere, for
    // instance in another section.
    if (WithNeedRunWrittenBack(before) == bytes) return before;
  }
  return std::nullopt;
}

void SplitString(const std::string& text, const std::string& separator, TextList* list) {
  // Returns before clear(), so empty text leaves the list's former content in place.
  if (list == nullptr || text.empty() || separator.empty()) return;
  list->clear();
  std::size_t start = 0;
  for (std::size_t found = text.find(separator); found != std::string::npos;
       found = text.find(separator, start)) {
    list->push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  // The rest after the last separator is added even when empty: "a,,b," gives "a", "", "b" and "".
  list->push_back(text.substr(start));
}

}  // namespace updater
