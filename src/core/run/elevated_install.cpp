/*
 * Installs a staged release into the program folder with administrator rights and reports through
 * an exit code and a result file. RunElevatedInstall derives the folders from the program's own
 * path and turns exceptions into a failure text; InstallChecked runs the stages in order: repair,
 * check of the list, checked copies, stop of the host program, journaled install, record. The
 * stages share the folders and the CheckedList. The release state is read to judge the list but
 * written only after a successful install, so a release that was refused or failed to install does
 * not raise the floor.
 */
#include "run/elevated_install.h"

#include <optional>
#include <set>
#include <vector>

#include "base/ascii.h"
#include "base/bounds.h"
#include "base/catalogue.h"
#include "base/errors.h"
#include "base/own_files.h"
#include "base/support_log.h"
#include "bytes/file_hashes.h"
#include "bytes/list_signature.h"
#include "release/paths.h"
#include "release/release_state.h"
#include "run/host_program.h"
#include "run/install_journal.h"

namespace updater {
namespace {

// All three paths must end in '\', because names are appended to them directly.
struct StepFolders {
  std::string appDir;     // the program folder, ending in '\'
  std::string updateDir;  // the staging folder: the user's
  std::string adminDir;   // the administrators' folder inside the program folder
};

// The handed-over list, once its signature (with a built-in key) and its release hold against the
// administrators' own release state; throws Failure with the user's message otherwise.
struct CheckedList {
  // Parsed from the whole file as read, while signedBytes holds just what the signature covers.
  // Without built-in keys signedBytes stays empty.
  UpdateList list;
  std::optional<std::string> signatureFile;
  std::string signedBytes;
};

// A fresh install has no state of the step's own: the installed release's signed list, which only
// administrators could write, gives the floor.
void AddInstalledFloor(const Settings& settings, const StepFolders& folders,
                       const std::vector<TrustedKey>& keys, ReleaseState& state, System& system,
                       Crypto& crypto) {
  // The step's own record for the product takes precedence; the installed list only stands in
  // where there is none.
  if (state.count(settings.Product)) return;
  const std::string path = folders.appDir + kUpdateFileName;
  const auto list = ReadFileWithin(system, path, kListCapBytes);
  if (!list) return;
  const auto covered = SignedBytesOfPresentList(
      crypto, keys, *list, ReadFileWithin(system, path + kSignatureSuffix, kSignatureCapBytes));
  // An installed list whose signature does not hold gives no floor, and the step goes on without
  // one.
  if (!covered) return;
  const std::optional<ReleaseInfo> installed = ParseUpdateList(covered->bytes).release;
  if (!installed || installed->product != settings.Product) return;
  // Changes only the caller's copy in memory. RecordInstalledRelease loads the state from its file
  // again and does not see this floor.
  RecordRelease(state, *installed, Sha256Of(crypto, covered->bytes));
  Log("install step: no state of its own; the installed list's serial " + std::to_string(installed->serial) +
      " is the floor");
}

// Reads the list once and takes every later decision from those bytes, so a change to the staged
// file afterwards has no effect. The signature is checked first, then the release is judged
// against the stored state and the clock.
CheckedList ReadCheckedList(const Settings& settings, const StepFolders& folders, System& system,
                            Crypto& crypto) {
  const std::string path = folders.updateDir + kFetchedListFileName;
  auto bytes = ReadFileWithin(system, path, kListCapBytes);
  if (!bytes) throw Failure(Reason(TextId::StagedListUnreadable, {path}));
  CheckedList checked{ParseUpdateList(*bytes),
                      ReadFileWithin(system, path + kSignatureSuffix, kSignatureCapBytes), *bytes};
  // With no built-in keys there is nothing to check a signature or a release against, so the list
  // is taken as it reads.
  if (settings.PublicKeys.empty()) return checked;
  const std::vector<TrustedKey> keys = ParsedKeys(settings, crypto);
  auto covered = SignedBytesOfPresentList(crypto, keys, *bytes, checked.signatureFile);
  if (!covered) throw Failure(Reason(TextId::ListBadSignature));
  checked.signedBytes = std::move(covered->bytes);
  // The release is parsed again from the covered bytes, so that what is judged is what was signed
  // and not something the file holds besides.
  const std::optional<ReleaseInfo> release = ParseUpdateList(checked.signedBytes).release;
  ReleaseState state = LoadReleaseState(system, folders.adminDir + kReleaseStateFileName);
  AddInstalledFloor(settings, folders, keys, state, system, crypto);
  // The channel was the user's updater's to check: the control file that names it is the user's.
  const std::string channel = release ? release->channel : std::string();
  // The list's own channel is passed as the expected one, so the two agree here. The log line
  // below dereferences release, which relies on an absent release not being judged Accepted.
  const ReleaseVerdict verdict = JudgeRelease(release, settings.Product, channel, system.UtcSeconds(), state,
                                              Sha256Of(crypto, checked.signedBytes), covered->signer);
  if (verdict != ReleaseVerdict::Accepted) throw Failure(ReleaseRefusalText(verdict));
  Log("install step: list signature verified, release serial " + std::to_string(release->serial) +
      " accepted");
  return checked;
}

// Every folder of entry below folder, made where missing.
void MakeFoldersFor(System& system, const std::string& folder, const std::string& entry) {
  std::string path = folder;
  const std::vector<std::string_view> parts = PathParts(entry);
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == ".") continue;
    path += std::string(parts[i]) + "\\";
    if (!system.DirectoryExists(path)) system.CreateDirectory(path);
  }
}

// Copies each file to install from the staging folder into the administrators' folder and checks the copy:
// what is installed is what was checked, whatever the staging folder holds meanwhile. Returns the names to
// install; a file not staged must already be installed as listed.
TextList CopyAndCheckStagedFiles(const CheckedList& checked, bool listSigned, const StepFolders& folders,
                                 System& system, Crypto& crypto) {
  const UpdateList& list = checked.list;
  TextList changed;
  std::set<std::string> seen;
  for (const std::string& name : list.updateFiles) {
    // Must come before the name is joined to any folder; one refused entry ends the whole install.
    if (const std::string refusal = EntryRefusal(name); !refusal.empty())
      throw Failure(Reason(TextId::ListNamesEntry, {refusal, name}));
    // Windows file names ignore case, so a.exe and A.EXE are one file; the first entry counts and
    // later ones are skipped.
    if (!seen.insert(AsciiUpper(name)).second) continue;
    const auto listed = list.listedFiles.find(name);
    // Past this point a signed list implies that listed is valid, which the two hash checks below
    // depend on.
    if (listSigned && listed == list.listedFiles.end())
      throw Failure(Reason(TextId::FileWithoutHash, {name}));
    const std::string staged = folders.updateDir + name;
    // A file that did not change need not be staged, but only a signed list can show that the
    // installed one is already right. Otherwise a missing staged file is a failure.
    if (!system.FileExists(staged)) {
      if (listSigned && FileMatches(system, crypto, folders.appDir + name, listed->second)) continue;
      throw Failure(Reason(TextId::NotStaged, {name}));
    }
    // A link on the way could lead the copy to a file outside the staging folder, read with this
    // step's rights.
    if (system.CrossesReparsePoint(folders.appDir, std::string(kStagingFolderName) + "\\" + name))
      throw Failure(Reason(TextId::StagedThroughLink, {name}));
    MakeFoldersFor(system, folders.adminDir, name);
    system.CopyFile(staged, folders.adminDir + name);
    changed.push_back(name);
    // The hash is taken from the copy, not from the staged file, which may change between a check
    // and the copying.
    if (listSigned && !FileMatches(system, crypto, folders.adminDir + name, listed->second))
      throw Failure(Reason(TextId::StagedChanged, {name}));
  }
  return changed;
}

// A copy that stays behind is only logged and does not change the install's result.
void RemoveCopies(System& system, const StepFolders& folders, const TextList& names) {
  for (const std::string& name : names) {
    if (system.FileExists(folders.adminDir + name) && !system.DeleteFile(folders.adminDir + name))
      Log("install step: the checked copy of " + name + " could not be removed");
  }
}

// The list and its signature in the program folder, as the installed release's; then the release state.
void RecordInstalledRelease(const Settings& settings, const CheckedList& checked, bool needRunWriteBack,
                            const StepFolders& folders, System& system, Crypto& crypto) {
  // The files are already installed when this runs, so a failed write here is logged and the
  // install still counts as done.
  const std::string listPath = folders.appDir + kUpdateFileName;
  // The bytes go back as they were read, not formatted anew, because the signature holds for exact
  // bytes.
  const std::string& bytes = checked.list.bytes;
  if (!system.WriteFile(listPath, needRunWriteBack ? WithNeedRunWrittenBack(bytes) : bytes))
    Log("install step: the update list could not be written into the program folder");
  if (checked.signatureFile && !system.WriteFile(listPath + kSignatureSuffix, *checked.signatureFile))
    Log("install step: the list's signature could not be written into the program folder");
  const auto& release = checked.list.release;
  if (settings.PublicKeys.empty() || !release) return;
  const std::string statePath = folders.adminDir + kReleaseStateFileName;
  ReleaseState state = LoadReleaseState(system, statePath);
  if (RecordRelease(state, *release, Sha256Of(crypto, checked.signedBytes)) &&
      !system.WriteFile(statePath, FormatReleaseState(state)))
    Log("install step: the release state could not be written");
}

// Returns the failure's message, empty on success; the checks inside may also throw.
std::string InstallChecked(const Settings& settings, bool needRunWriteBack, const StepFolders& folders,
                           System& system, RunSystem& runSystem, Crypto& crypto) {
  // Its own install cut short is put back before anything else.
  if (const RepairOutcome repair = RepairInterruptedInstall(system, {folders.appDir, folders.adminDir});
      !repair.notRestored.empty())
    return RepairFailureText(repair);
  const CheckedList checked = ReadCheckedList(settings, folders, system, crypto);
  TextList changed;
  try {
    changed = CopyAndCheckStagedFiles(checked, !settings.PublicKeys.empty(), folders, system, crypto);
  } catch (...) {
    RemoveCopies(system, folders, checked.list.updateFiles);
    throw;
  }
  // The host program is stopped only now, so a refused list or a bad file leaves it running. The
  // outcome is logged and does not hold up the install.
  const std::string& host = checked.list.runFile;
  Log("install step: every file checked; host program " +
      HostStopText(StopHostProgram(runSystem, host), host));
  const std::string failure = InstallJournaled(system, {folders.appDir, folders.adminDir}, changed);
  // The copies go whether or not the install succeeded; the record below is made only on success.
  RemoveCopies(system, folders, changed);
  if (failure.empty()) RecordInstalledRelease(settings, checked, needRunWriteBack, folders, system, crypto);
  return failure;
}

}  // namespace

// With true this gives "--elevated-install --need-run", with false the first argument alone.
std::string ElevatedInstallArguments(bool needRunWriteBack) {
  return std::string(kElevatedInstallArgument) +
         (needRunWriteBack ? std::string(" ") + kNeedRunArgument : "");
}

int RunElevatedInstall(const Settings& settings, bool needRunWriteBack, System& system, RunSystem& runSystem,
                       Crypto& crypto) {
  const std::string appDir = FolderOf(system.ModuleFileName());
  // The folders come from where the program itself lies, and nothing on the command line can
  // redirect them.
  const StepFolders folders{appDir, appDir + kStagingFolderName + "\\", appDir + kAdminFolderName + "\\"};
  std::string failure;
  try {
    Log("install step: started with administrator rights");
    // The folder must exist first, since the journal, the checked copies and the result file all
    // go into it.
    if (!system.DirectoryExists(folders.adminDir)) system.CreateDirectory(folders.adminDir);
    // A message left by an earlier run must not be taken for this one's.
    system.DeleteFile(folders.adminDir + kInstallResultFileName);
    failure = InstallChecked(settings, needRunWriteBack, folders, system, runSystem, crypto);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure.empty()) {
    Log("install step: installed");
    return 0;
  }
  Log("install step: nothing installed: " + failure);
  if (!system.WriteFile(folders.adminDir + kInstallResultFileName, failure))
    Log("install step: its result could not be written");
  return 1;
}

}  // namespace updater
