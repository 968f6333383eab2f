// The update list's bytes as update-pack writes them. Kept apart from the reader so that Update.exe, which
// only reads lists, does not carry the writer.
#include <string>

#include "release/update_list.h"

namespace updater {
namespace {

// The comma goes in only once something has been joined, so a, b gives "a,b" and no names give an
// empty string. Names are not escaped: one that holds a comma would read back as two.
std::string JoinedWithCommas(const TextList& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

// [Release]'s rollout lines: none without a rollout.
std::string FormattedRollout(const std::optional<Rollout>& rollout) {
  // days tells the two forms apart: 0 writes the fixed share, as Rollout=5, and 7 writes
  // RolloutStart and RolloutDays=7 and leaves percent out.
  if (!rollout) return {};
  if (rollout->days == 0) return "Rollout=" + std::to_string(rollout->percent) + "\r\n";
  return "RolloutStart=" + std::to_string(rollout->start) +
         "\r\nRolloutDays=" + std::to_string(rollout->days) + "\r\n";
}

}  // namespace

std::string FormatListedFile(const ListedFile& file) {
  return std::to_string(file.size) + "," + HexOf(file.sha256);
}

// Builds the text from the fields alone; list.bytes is not consulted. Values go in unescaped, so
// none may hold a line break.
std::string FormatUpdateList(const UpdateList& list) {
  std::string bytes = "[RunData]\r\n";
  bytes += "TitleStr=" + list.title + "\r\n";
  bytes += "NewVer=" + list.newVersion + "\r\n";
  bytes += "URL=" + list.baseUrl + "\r\n";
  bytes += "RunFile=" + list.runFile + "\r\n";
  bytes += "UpdateFileList=" + JoinedWithCommas(list.updateFiles) + "\r\n";
  bytes += "DeleteFileList=" + JoinedWithCommas(list.deleteFiles) + "\r\n";
  if (!list.titles.empty()) {
    bytes += "\r\n[" + std::string(kTitlesSection) + "]\r\n";
    for (const auto& [language, text] : list.titles) {
      // The inner brackets join "=" and the text into a std::string first, so the tag itself need
      // not be one.
      if (!text.empty()) bytes += LanguageTag(language) + ("=" + text) + "\r\n";
    }
  }
  if (list.release) {
    bytes += "\r\n[" + std::string(kReleaseSection) + "]\r\n";
    bytes += "Product=" + list.release->product + "\r\n";
    bytes += "Serial=" + std::to_string(list.release->serial) + "\r\n";
    bytes += "Expires=" + std::to_string(list.release->expires) + "\r\n";
    // 0 is what an absent Epoch reads as, so leaving the line out loses nothing.
    if (list.release->epoch != 0) bytes += "Epoch=" + std::to_string(list.release->epoch) + "\r\n";
    TextList revoked;
    for (const Sha256Digest& key : list.release->revokedKeys) revoked.push_back(HexOf(key));
    if (!revoked.empty()) bytes += "RevokeKeys=" + JoinedWithCommas(revoked) + "\r\n";
    if (!list.release->channel.empty()) bytes += "Channel=" + list.release->channel + "\r\n";
    bytes += FormattedRollout(list.release->rollout);
  }
  bytes += "\r\n[" + std::string(kFilesSection) + "]\r\n";
  // Walking updateFiles rather than the map fixes the order of the lines; a hash whose name is not
  // in updateFiles is not written.
  for (const std::string& name : list.updateFiles) {
    if (const auto listed = list.listedFiles.find(name); listed != list.listedFiles.end())
      bytes += name + "=" + FormatListedFile(listed->second) + "\r\n";
  }
  if (list.variants.empty()) return bytes;
  bytes += "\r\n[" + std::string(kVariantsSection) + "]\r\n";
  for (const std::string& name : list.updateFiles) {
    const auto found = list.variants.find(name);
    if (found == list.variants.end()) continue;
    if (found->second.compressed)
      bytes += name + "|gz=" + FormatListedFile(*found->second.compressed) + "\r\n";
    // The key carries the whole source hash in hex, as in a.exe|<64 digits>=20311,<patch hash>.
    for (const PatchVariant& patch : found->second.patches)
      bytes += name + "|" + HexOf(patch.source) + "=" + FormatListedFile(patch.patch) + "\r\n";
  }
  return bytes;
}

}  // namespace updater
