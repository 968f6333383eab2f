// The update list, update.txt in the program folder: what one release holds. Read once, from the bytes that
// were fetched (and verified, with a built-in key), into one value that every later step takes; written by
// update-pack with the same code.
//
//   [RunData]
//   TitleStr=...        the product's name in the window's caption
//   NewVer=...          the version the window shows
//   URL=http://...      each file's address is this followed by its entry
//   RunFile=Host.exe    the host program, started again after the run
//   UpdateFileList=a.exe,sub\b.dll
//   DeleteFileList=a.exe
//   NeedRun=0           written back by the updater after a run that restarted the host program
//
//   [Titles]            the title in other languages (base/language.h); older updaters read only RunData
//   zh-TW=...
//   en=...
//
//   [Release]           ties a signed list to one product and one time; older updaters read only RunData
//   Product=tarsel-browser
//   Serial=1765890000   rises with every list the publisher signs (update-pack: the time of making)
//   Expires=1773666000  UTC seconds since 1970-01-01: after it the list is stale and refused
//   Epoch=1             optional, 0 when absent; only a root key raises it (release_state.h)
//   RevokeKeys=<fp>,... optional; fingerprints of release keys no longer trusted, from a root key only
//   Channel=beta        the channel the list was published for (release/rollout.h); missing: the default one
//   Rollout=5           the share of machines, in percent, that take it; or a ramp from 0 to 100 %:
//   RolloutStart=1765890000  RolloutDays=7
//
//   [Files]
//   a.exe=1048576,9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//
//   [Variants]          smaller ways to the same [Files] result; older updaters read only RunData and Files
//   a.exe|gz=402113,<SHA-256 of the compressed copy>          served at URL + "a.exe.gz"
//   a.exe|<SHA-256 of an earlier a.exe>=20311,<SHA-256 of the patch>
//                                                             served at URL + "a.exe." + 16 hex + ".patch"
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/language.h"
#include "bytes/file_hashes.h"
#include "release/rollout.h"

namespace updater {

using TextList = std::vector<std::string>;

inline constexpr char kFilesSection[] = "Files";
inline constexpr char kTitlesSection[] = "Titles";
inline constexpr char kReleaseSection[] = "Release";
inline constexpr char kVariantsSection[] = "Variants";

// Patches listed for one file beyond this many are ignored: each costs a line of the list, and a publisher
// keeps patches from a few recent releases only.
inline constexpr std::size_t kMaxPatchesPerFile = 32;

// A patch from one earlier version of a file.
struct PatchVariant {
  Sha256Digest source{};  // the version it starts from
  ListedFile patch;       // the patch file itself
  bool operator==(const PatchVariant&) const = default;
};

// What [Variants] offers for one listed file.
struct FileVariants {
  std::optional<ListedFile> compressed;
  std::vector<PatchVariant> patches;  // in the order of their starting hashes
  bool operator==(const FileVariants&) const = default;
};

// Where a variant is served, after the list's URL: the entry and a suffix, so that the publisher's folder
// holds it beside the file.
std::string CompressedEntry(const std::string& name);
std::string PatchEntry(const std::string& name, const Sha256Digest& source);

// What the [Release] section says. Kept plain (digits, a short id) so that the updater and update-pack read
// it the same way.
struct ReleaseInfo {
  std::string product;                      // 1 to 64 of A-Z a-z 0-9 . _ -
  std::uint64_t serial = 0;                 // 1 to 19 decimal digits
  std::int64_t expires = 0;                 // 1 to 18 decimal digits
  std::uint64_t epoch = 0;                  // Epoch: 1 to 19 decimal digits, 0 when the key is absent
  std::vector<Sha256Digest> revokedKeys{};  // RevokeKeys: KeyFingerprint()s in hex, comma separated
  std::string channel = {};                 // empty for the default channel, else IsChannelName
  std::optional<Rollout> rollout = {};      // absent: every machine takes the release
  bool operator==(const ReleaseInfo&) const = default;
};

// Adds each of the comma-separated hex SHA-256 values (RevokeKeys' fingerprints) that keys lacks; false when
// one is malformed. Empty text adds none.
bool AddFingerprints(std::string_view text, std::vector<Sha256Digest>& keys);

// True when the text may stand as a product id.
bool IsProductId(std::string_view text);
// A value of 1 to maxDigits (at most 19) decimal digits and nothing else, as [Release] writes its numbers.
std::optional<std::uint64_t> ParseDecimal(std::string_view text, std::size_t maxDigits);

struct UpdateList {
  std::string title;  // TitleStr, as read
  // [Titles]: the title for a language other than TitleStr's, as read; the writer leaves out empty ones.
  std::map<Language, std::string> titles;
  std::string newVersion;  // NewVer
  std::string baseUrl;     // URL
  std::string runFile;     // RunFile
  TextList updateFiles;    // UpdateFileList
  TextList deleteFiles;    // DeleteFileList
  // The [Files] value of each UpdateFileList entry that has a well-formed one.
  std::map<std::string, ListedFile> listedFiles;
  // [Release], when it is there with Product, Serial and Expires well-formed, and Epoch, RevokeKeys, its
  // channel and rollout well-formed when present.
  std::optional<ReleaseInfo> release;
  // [Variants], for files that have a [Files] value; a file without any is absent.
  std::map<std::string, FileVariants> variants;
  // The bytes it was read from: the NeedRun write-back edits these, so nothing else of the list changes.
  std::string bytes;

  // The title for the language: its [Titles] one when that is there and not blank, else TitleStr.
  const std::string& TitleFor(Language language) const;

  // UpdateFileList's length as the window's bars count it (0 beyond 32 bits).
  std::int32_t UpdateFileCount() const;
};

// Never throws for any bytes: what is missing or malformed reads as empty.
UpdateList ParseUpdateList(std::string bytes);

// The list's bytes as update-pack writes them: RunData's keys, [Release] when there is one, every listed
// file's [Files] line in UpdateFileList's order, then [Variants] when there are any. Parsing them gives the
// same value back.
std::string FormatUpdateList(const UpdateList& list);

// A [Files] value as the writer writes it: the size, a comma, the SHA-256 in lower-case hex.
std::string FormatListedFile(const ListedFile& file);

// The list's bytes after a run that restarted the host program: NeedRun=0 in RunData.
std::string WithNeedRunWrittenBack(std::string_view bytes);

// The bytes as they were before WithNeedRunWrittenBack appended its line, when that is what happened to them;
// otherwise nothing. A signature made before the write-back still holds for these.
std::optional<std::string> WithoutNeedRunWriteBack(std::string_view bytes);

// Replaces the list's content with the pieces of text between separators. Leaves the list alone when the
// text or the separator is empty.
void SplitString(const std::string& text, const std::string& separator, TextList* list);

}  // namespace updater
