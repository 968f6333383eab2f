#include "run/install_journal.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/ascii.h"
#include "base/catalogue.h"
#include "base/own_files.h"
#include "base/support_log.h"
#include "release/paths.h"

namespace updater {
namespace {

// The first line of every journal we write; a file without it is not ours.
constexpr char kMarker[] = "Updater install journal 1";
constexpr char kInstalling[] = "installing";
constexpr char kDone[] = "done";
constexpr char kKeep[] = "keep";  // the file existed: it is kept at the second name while replaced
constexpr char kAdd[] = "add";    // the file did not exist: putting back means removing it

struct Entry {
  std::string name;  // relative to the program folder
  std::string kept;  // relative to the program folder; empty for a file that did not exist
};

struct Journal {
  bool done = false;
  std::vector<Entry> entries;
};

std::string Render(const Journal& journal) {
  std::string text = std::string(kMarker) + "\r\n" + (journal.done ? kDone : kInstalling) + "\r\n";
  for (const Entry& entry : journal.entries) {
    if (entry.kept.empty()) {
      text += std::string(kAdd) + "\t" + entry.name + "\r\n";
    } else {
      text += std::string(kKeep) + "\t" + entry.name + "\t" + entry.kept + "\r\n";
    }
  }
  return text;
}

// Whether files exist, from one listing per folder instead of one question per name. A name whose case the
// listing could spell otherwise than ASCII case does (a non-ASCII byte), and any name in a folder that cannot
// be listed, is asked for directly: a file taken for missing would be replaced without being kept.
class FolderListings {
 public:
  explicit FolderListings(System& system) : system_(system) {}

  bool FileExists(const std::string& path) {
    const std::string_view name = FileNamePart(path);
    for (const char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) return system_.FileExists(path);
    }
    const std::string folder = FolderOf(path);
    auto listing = listings_.find(folder);
    if (listing == listings_.end()) listing = listings_.emplace(folder, List(folder)).first;
    if (!listing->second) return system_.FileExists(path);
    return listing->second->count(AsciiUpper(name)) != 0;
  }

 private:
  std::optional<std::set<std::string>> List(const std::string& folder) {
    const auto names = system_.FileNamesIn(folder);
    if (!names) return std::nullopt;
    std::set<std::string> upper;
    for (const std::string& name : *names) upper.insert(AsciiUpper(name));
    return upper;
  }

  System& system_;
  std::map<std::string, std::optional<std::set<std::string>>> listings_;
};

bool IsPlainName(const std::string& name) {
  if (name.empty() || !IsContainedEntry(name)) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The journal, when the text is one of ours naming only files inside the program folder.
std::optional<Journal> Parse(const std::string& text) {
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 2 || lines[0] != kMarker) return std::nullopt;
  Journal journal;
  if (lines[1] == kDone) {
    journal.done = true;
  } else if (lines[1] != kInstalling) {
    return std::nullopt;
  }
  std::set<std::string> seen;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const std::string kind = line.substr(0, tab);
    Entry entry;
    if (kind == kAdd) {
      entry.name = line.substr(tab + 1);
    } else if (kind == kKeep) {
      const std::size_t second = line.find('\t', tab + 1);
      if (second == std::string::npos) return std::nullopt;
      entry.name = line.substr(tab + 1, second - tab - 1);
      entry.kept = line.substr(second + 1);
      // Only the name we give kept copies: anything else may be somebody's file.
      if (entry.kept != entry.name + kKeptSuffix) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (!IsPlainName(entry.name) || !seen.insert(AsciiUpper(entry.name)).second) return std::nullopt;
    journal.entries.push_back(std::move(entry));
  }
  return journal;
}

// Puts every file back as it was before the install; true when all of it is back. What could not be put
// back is added to notRestored.
bool PutBack(System& system, const std::string& appDir, const std::vector<Entry>& entries,
             std::vector<std::string>& notRestored) {
  bool whole = true;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const std::string target = appDir + it->name;
    try {
      if (!it->kept.empty()) {
        // Without its kept copy the file was never moved: it is still the old one.
        if (system.FileExists(appDir + it->kept)) system.MoveFile(appDir + it->kept, target);
      } else if (system.FileExists(target) && !system.DeleteFile(target)) {
        throw SystemError(Reason(TextId::CannotDelete, {"\"" + target + "\""}));
      }
    } catch (const std::exception& error) {
      whole = false;
      notRestored.push_back(target + ": " + error.what());
    }
    system.DeleteFile(target + kIncomingSuffix);
  }
  return whole;
}

// After an install that went through in this process each incoming copy became its file, so none is looked
// for; a repair clears whatever an earlier process may have left.
enum class Incoming { AllInPlace, MayRemain };

void RemoveKeptCopies(System& system, const std::string& appDir, const std::vector<Entry>& entries,
                      Incoming incoming) {
  for (const Entry& entry : entries) {
    if (!entry.kept.empty()) system.DeleteFile(appDir + entry.kept);
    if (incoming == Incoming::MayRemain) system.DeleteFile(appDir + entry.name + kIncomingSuffix);
  }
}

}  // namespace

std::string InstallJournaled(System& system, const InstallFolders& folders, const TextList& names) {
  const std::string& appDir = folders.appDir;
  const std::string journalPath = folders.updateDir + kJournalFileName;

  // Before the journal: clear our own leftovers, so that every kept copy found later is this run's.
  Journal journal;
  std::set<std::string> seen;
  FolderListings listings(system);
  for (const std::string& name : names) {
    if (!seen.insert(AsciiUpper(name)).second) continue;  // the same file listed twice
    const std::string target = appDir + name;
    for (const char* suffix : {kKeptSuffix, kIncomingSuffix}) {
      if (listings.FileExists(target + suffix) && !system.DeleteFile(target + suffix)) {
        return Reason(TextId::InTheWay, {name, target + suffix});
      }
    }
    journal.entries.push_back({name, listings.FileExists(target) ? name + kKeptSuffix : std::string()});
  }
  if (!system.WriteFile(journalPath, Render(journal))) {
    return Reason(TextId::CannotWriteJournal, {journalPath});
  }

  std::string failure;
  for (const Entry& entry : journal.entries) {
    const std::string target = appDir + entry.name;
    try {
      system.CopyFile(folders.updateDir + entry.name, target + kIncomingSuffix);
      if (!entry.kept.empty()) system.MoveFile(target, appDir + entry.kept);
      system.MoveFile(target + kIncomingSuffix, target);
      Log("install: " + entry.name + (entry.kept.empty() ? " added" : " replaced"));
    } catch (const std::exception& error) {
      failure = Reason(TextId::CannotInstall, {entry.name, error.what()});
      break;
    }
  }

  if (failure.empty()) {
    journal.done = true;
    if (system.WriteFile(journalPath, Render(journal))) {
      RemoveKeptCopies(system, appDir, journal.entries, Incoming::AllInPlace);
      system.DeleteFile(journalPath);
      Log("install: " + std::to_string(journal.entries.size()) + " files in place");
      return {};
    }
    failure = Reason(TextId::CannotWriteJournal, {journalPath});
  }

  Log("install: " + failure + "; putting every file back");
  std::vector<std::string> notRestored;
  if (PutBack(system, appDir, journal.entries, notRestored)) {
    system.DeleteFile(journalPath);
  } else {
    failure += std::string("\r") + LoggedText(TextId::NotRestored);
    for (const std::string& line : notRestored) failure += "\r" + line;
  }
  return failure;
}

RepairOutcome RepairInterruptedInstall(System& system, const InstallFolders& folders) {
  RepairOutcome outcome;
  try {
    const std::string journalPath = folders.updateDir + kJournalFileName;
    const std::optional<std::string> text = system.ReadFile(journalPath);
    if (!text) return outcome;
    const std::optional<Journal> journal = Parse(*text);
    if (!journal) return outcome;
    // A user who may write in the folders could have planted a link that takes a put-back elsewhere.
    for (const Entry& entry : journal->entries) {
      if (system.CrossesReparsePoint(folders.appDir, entry.name)) {
        Log("install journal: " + entry.name +
            " reaches through a junction or link; the journal is left alone");
        return outcome;
      }
    }
    outcome.found = true;
    if (journal->done) {
      RemoveKeptCopies(system, folders.appDir, journal->entries, Incoming::MayRemain);
      system.DeleteFile(journalPath);
    } else if (PutBack(system, folders.appDir, journal->entries, outcome.notRestored)) {
      system.DeleteFile(journalPath);
    }
  } catch (const std::exception& error) {
    outcome.notRestored.push_back(error.what());
  }
  return outcome;
}

std::string RepairFailureText(const RepairOutcome& outcome) {
  std::string text = LoggedText(TextId::RepairFailed);
  for (const std::string& line : outcome.notRestored) text += "\r" + line;
  return text;
}

}  // namespace updater
