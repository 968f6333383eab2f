/*
 * Turns the text of an update list into an UpdateList and back, and recognises the one change an
 * update run makes to the list on disk. ParseUpdateList joins two sections: the names come from
 * the run data, their sizes and hashes from the files section. The write-back pair lets a
 * signature be checked against the list as it was before NeedRun=0 was added.
 */
#include "update_list.h"

#include <limits>

#include "control_file.h"
#include "gbk.h"
#include "ini.h"

namespace updater {
namespace {

constexpr char kNeedRunKey[] = "NeedRun";
// Must equal, byte for byte and with its line end, the line IniWrite produces for this key;
// otherwise no write-back is found.
constexpr std::string_view kWrittenBackLine = "NeedRun=0\r\n";

std::string JoinedWithCommas(const TextList& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ",") + name;
  return joined;
}

}  // namespace

std::int32_t UpdateList::UpdateFileCount() const {
  const std::size_t count = updateFiles.size();
  return count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
             ? 0
             : static_cast<std::int32_t>(count);
}

// Missing keys give empty strings. Keys and file names are upper-cased for the lookup, so their
// ASCII case does not matter.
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
  // Only names from UpdateFileList get an entry, under their spelling there. A name whose size and
  // hash are missing or do not parse stays in updateFiles without one.
  for (const std::string& name : list.updateFiles) {
    const auto found = files.find(AsciiUpper(name));
    if (found == files.end()) continue;
    if (const auto listed = ParseListedFile(found->second)) list.listedFiles.emplace(name, *listed);
  }
  list.bytes = std::move(bytes);
  return list;
}

// Builds the text from the fields, not from list.bytes, so comments or unknown keys of a parsed
// list do not return. A name without a listed hash gets no line in the files section.
std::string FormatUpdateList(const UpdateList& list) {
  std::string bytes = "[RunData]\r\n";
  bytes += "TitleStr=" + list.title + "\r\n";
  bytes += "NewVer=" + list.newVersion + "\r\n";
  bytes += "URL=" + list.baseUrl + "\r\n";
  bytes += "RunFile=" + list.runFile + "\r\n";
  bytes += "UpdateFileList=" + JoinedWithCommas(list.updateFiles) + "\r\n";
  bytes += "DeleteFileList=" + JoinedWithCommas(list.deleteFiles) + "\r\n";
  bytes += "\r\n[" + std::string(kFilesSection) + "]\r\n";
  for (const std::string& name : list.updateFiles) {
    if (const auto listed = list.listedFiles.find(name); listed != list.listedFiles.end())
      bytes += name + "=" + FormatListedFile(listed->second) + "\r\n";
  }
  return bytes;
}

// Must make the same edit as the write at the end of UpdateRun::Body, because
// WithoutNeedRunWriteBack uses it as its proof.
std::string WithNeedRunWrittenBack(std::string_view bytes) {
  return IniWrite(bytes, kRunDataSection, kNeedRunKey, "0");
}

std::optional<std::string> WithoutNeedRunWriteBack(std::string_view bytes) {
  // Each line "NeedRun=0" is a candidate; the one whose removal the write-back would undo exactly is it.
  for (std::size_t at = bytes.find(kWrittenBackLine); at != std::string_view::npos;
       at = bytes.find(kWrittenBackLine, at + 1)) {
    // The match must start a line: in "OldNeedRun=0" it begins at offset 3, after a "d", and is
    // passed over.
    if (at > 0 && bytes[at - 1] != '\n') continue;
    std::string before(bytes.substr(0, at));
    before += bytes.substr(at + kWrittenBackLine.size());
    // Repeating the write on the shortened text must give back the input exactly, which rules out
    // such a line in another section or position.
    if (WithNeedRunWrittenBack(before) == bytes) return before;
  }
  return std::nullopt;
}

void SplitString(const std::string& text, const std::string& separator, TextList* list) {
  if (list == nullptr || text.empty() || separator.empty()) return;
  list->clear();
  std::size_t start = 0;
  for (std::size_t found = text.find(separator); found != std::string::npos;
       found = text.find(separator, start)) {
    list->push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
  list->push_back(text.substr(start));
}

}  // namespace updater
