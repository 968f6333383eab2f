// The two INI files of the updater (control file and update list), the shared state UpdaterState, and the
// operations that fill it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "crypto.h"
#include "ports.h"

namespace updater {

using TextList = std::vector<std::string>;

inline constexpr char kStagingFolderName[] = "Update";
inline constexpr char kUpdateFileName[] = "update.txt";
inline constexpr char kSection[] = "RunData";

// A file's size and SHA-256 as the update list gives them.
struct ListedFile {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
};

// The one shared state of the process. Written on the UI thread during start-up only.
struct UpdaterState {
  std::string AppDir;
  std::string UpdateDir;
  std::string Title;
  std::string UpdateURL;
  std::string RunFileName;
  std::string CurrentVerText;
  std::int32_t AutoUpdateMode = 0;
  std::optional<TextList> UpdateFiles;  // absent until CreateFileLists
  std::optional<TextList> DeleteFiles;
  std::int32_t UpdateFileCount = 0;
  bool NeedRunFlag = false;
  std::map<std::string, ListedFile> ListedFiles;  // by UpdateFileList entry; empty when the list gives none
  bool ListSigned = false;  // verified with the built-in key: then every listed file needs its hash
};

// Conversions of the control file's values.
bool NewOkAsksForFetch(const std::string& newOk);         // trimmed "0" or empty
std::int32_t ConvertAutoUpdate(const std::string& text);  // 0 for anything that is not a 32-bit integer
bool NeedRunIsSet(const std::string& needRun);            // byte-exact "1"

// Bytes 0..32 removed at both ends.
std::string TrimControl(const std::string& text);

// Replaces the list's content with the pieces of text between separators. Leaves the list alone when the
// text or the separator is empty.
void SplitString(const std::string& text, const std::string& separator, TextList* list);

// Reads one value of "update.txt" in the folder of the running program's file; leaves value unchanged
// when that file does not exist. Never throws.
void ReadUpdateValue(System& system, const std::string& fileName, const std::string& section,
                     const std::string& key, std::string& value);

// A plain read of one value of an INI file: empty when the file, section or key is missing.
std::string ReadIniValue(System& system, const std::string& path, const std::string& section,
                         const std::string& key);

// Writes one value into an INI file (in place, or appended to its section, creating what is missing).
void WriteIniValue(System& system, const std::string& path, const std::string& section,
                   const std::string& key, const std::string& value);

void CreateFileLists(UpdaterState& state);
void LoadFileLists(System& system, UpdaterState& state);

// The folder part of a path up to and including its last backslash, ending in a backslash.
std::string FolderOf(const std::string& path);

}  // namespace updater
