#include "run/update_run.h"

#include <algorithm>
#include <stdexcept>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/own_files.h"
#include "base/support_log.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "run/elevated_install.h"
#include "run/failure_box.h"
#include "run/host_program.h"
#include "run/install_journal.h"
#include "run/variant_fetch.h"

namespace updater {
namespace {

// A failure of the run that the user must see: logged, shown in the error box, then ends the run.
[[noreturn]] void ShowAndAbort(Window& window, const std::string& message) {
  Log("run: " + message);
  ShowFailureAndAbort(window, message);
}

}  // namespace

void UpdateRun::Start() {
  inProgress_ = true;
  // The host program runs on while the files arrive: it is stopped only once every one is staged.
  Log("run: started");
  try {
    window_.SetStartButtonEnabled(false);
    window_.SetCancelCaption(Text(TextId::CancelCaption));
    runSystem_.StartWorker([this] { RunOnWorker(); });
  } catch (...) {
    // Without a worker the window stays in its running look; close box and tray still end the program.
    LogIgnored("starting the worker");
  }
}

void UpdateRun::RunOnWorker() {
  bool completed = false;
  try {
    FetchAndInstall();
    completed = true;
    Log("run: finished");
  } catch (const EAbort&) {
    Log("run: ended after a failure already shown");
  } catch (...) {
    LogIgnored("the run");  // a failure the run ends on without a box
  }
  try {
    window_.EndProgramShortly();
    window_.SetStartButtonEnabled(true);
    window_.SetBarPosition(Bar::CurrentFile, 0);
    window_.SetBarPosition(Bar::Whole, 0);
    if (completed) window_.Close();
  } catch (...) {
    LogIgnored("the run's end actions");
  }
  inProgress_ = false;
}

void UpdateRun::FetchAndInstall() {
  const std::int32_t maximum = 2 * (state_.List ? state_.List->UpdateFileCount() : 0) + 2;
  window_.SetBarMax(Bar::Whole, maximum);
  window_.SetBarMin(Bar::Whole, 0);
  window_.SetBarStep(Bar::Whole, 1);

  window_.ShowStatus(Text(TextId::Preparing));
  window_.StepBar(Bar::Whole);
  window_.Refresh();

  window_.ShowStatus(Text(TextId::Downloading));
  window_.StepBar(Bar::Whole);
  window_.Refresh();

  if (!state_.List) throw Failure("no update list was read");
  const UpdateList& list = *state_.List;

  // The list comes from the network: nothing may reach outside the two folders, name a device or another
  // file than it seems to, or overwrite the updater's own files.
  for (const std::string& name : list.updateFiles) {
    if (const std::string refusal = EntryRefusal(name); !refusal.empty()) {
      ShowAndAbort(window_, Reason(TextId::ListNamesEntry, {refusal, name}));
    }
  }

  if (state_.ListSigned) {
    for (const std::string& name : list.updateFiles) {
      if (!list.listedFiles.count(name)) ShowAndAbort(window_, Reason(TextId::FileWithoutHash, {name}));
    }
  }

  unchanged_.clear();
  for (const std::string& name : list.updateFiles) {
    Fetch(name);
    window_.StepBar(Bar::Whole);
    window_.Refresh();
  }

  window_.ShowStatus(Text(TextId::Downloaded));
  window_.SetBarPosition(Bar::Whole, maximum);
  window_.Refresh();

  if (AlreadyUpToDate()) return;
  Install();

  if (UserWatches()) {
    window_.ShowBox(Text(TextId::Updated), Text(TextId::BoxCaption), BoxIcon::Information);
  }

  if (state_.NeedRunFlag && state_.ApplyOnExit) {
    Log("run: the host program ended by itself; it is not started again");
  } else if (state_.NeedRunFlag) {
    if (const std::string refusal = EntryRefusal(list.runFile); refusal.empty()) {
      Log("run: starting " + list.runFile);
      runSystem_.StartProgram(state_.AppDir + list.runFile);
    } else {
      Log("run: RunFile " + list.runFile + " is " + refusal + "; not started");
    }
    // The install step with administrator rights wrote the list back itself.
    if (!state_.InstallElevated &&
        !system_.WriteFile(state_.AppDir + kUpdateFileName, WithNeedRunWrittenBack(list.bytes)))
      Log("run: NeedRun=0 could not be written into the update list");
  }

  for (const std::string& name : list.deleteFiles) {
    if (const std::string refusal = EntryRefusal(name); !refusal.empty()) {
      Log("run: DeleteFileList entry skipped, " + refusal + ": " + name);
    } else if (!system_.DeleteFile(state_.UpdateDir + name)) {
      Log("run: staged file not deleted: " + name);
    }
  }
}

// A file the list gives a hash for travels only when its installed copy differs, and arrives checked: by a
// patch from the installed copy or the compressed copy when the list offers them, whole when they fail.
void UpdateRun::Fetch(const std::string& name) {
  const UpdateList& list = *state_.List;
  const auto listed = list.listedFiles.find(name);
  if (listed == list.listedFiles.end()) {
    fetcher_.DownloadFile(list.baseUrl + name, state_.UpdateDir + name, BodyLimit::Any());
    return;
  }
  const std::string installed = state_.AppDir + name;
  const auto variants = list.variants.find(name);
  // Only a patch needs the installed copy's hash when its size differs from the list's.
  std::optional<Sha256Digest> installedHash;
  bool unchanged = false;
  if (variants != list.variants.end() && !variants->second.patches.empty()) {
    const auto found = FileHash(system_, crypto_, installed);
    if (found) installedHash = found->sha256;
    unchanged = found && *found == listed->second;
  } else {
    unchanged = FileMatches(system_, crypto_, installed, listed->second);
  }
  if (unchanged) {
    Log("run: " + name + " is already installed as listed; not fetched");
    unchanged_.insert(name);
    return;
  }
  const VariantTarget target{list.baseUrl,   name,         installed, state_.UpdateDir + name,
                             listed->second, installedHash};
  if (variants == list.variants.end()) {
    fetcher_.DownloadListedFile(list.baseUrl + name, state_.UpdateDir + name, listed->second, name);
    return;
  }
  if (!FetchByVariant(fetcher_, system_, crypto_, target, variants->second))
    fetcher_.DownloadListedFile(list.baseUrl + name, state_.UpdateDir + name, listed->second, name);
  DiscardVariantPartials(system_, target);
}

// Stops the host program, then installs every staged file or none, journaled so that a death in the middle
// is undone at the next start. An end of the program asked for meanwhile waits for it (FinishBeforeEnd);
// the cancel button has no effect from here on.
void UpdateRun::Install() {
  if (state_.ApplyOnExit) WaitForHostToEnd();
  // Outside the lock: the window's calls wait for the UI thread, which may be waiting for the lock.
  window_.SetCancelButtonEnabled(false);
  window_.ShowStatus(Text(TextId::Installing));
  window_.Refresh();
  std::string failure;
  {
    const std::lock_guard lock(installLock_);
    if (ending_) {
      Log("run: the program is ending; nothing installed");
      throw EAbort();
    }
    installing_ = true;
    if (state_.InstallElevated) {
      failure = InstallByElevatedStep();
    } else {
      if (!state_.ApplyOnExit) StopHostProgramForInstall();
      // Files whose installed copy already matches the list stay as they are.
      TextList changed;
      for (const std::string& name : state_.List->updateFiles) {
        if (!unchanged_.count(name)) changed.push_back(name);
      }
      failure = InstallJournaled(system_, {state_.AppDir, state_.UpdateDir}, changed);
      if (failure.empty()) PutFetchedListInPlace();
    }
  }
  if (!failure.empty()) ShowAndAbort(window_, failure);
  DeleteFetchedList();
}

// The fetched list becomes the installed release's only once its files are: until then the program folder's
// list stays the one of the files it holds.
void UpdateRun::PutFetchedListInPlace() {
  const std::string fetched = state_.UpdateDir + kFetchedListFileName;
  if (!system_.FileExists(fetched)) return;  // the run used the list already in place
  const std::string installed = state_.AppDir + kUpdateFileName;
  if (!system_.WriteFile(installed, state_.List->bytes))
    Log("run: the update list could not be put in place");
  const auto signature = ReadFileWithin(system_, fetched + kSignatureSuffix, kSignatureCapBytes);
  if (signature ? !system_.WriteFile(installed + kSignatureSuffix, *signature)
                : !DeleteIfPresent(system_, installed + kSignatureSuffix))
    Log("run: the list's signature could not be put in place");
}

void UpdateRun::DeleteFetchedList() {
  for (const std::string& path : {state_.UpdateDir + kFetchedListFileName,
                                  state_.UpdateDir + kFetchedListFileName + kSignatureSuffix}) {
    if (!DeleteIfPresent(system_, path)) Log("run: " + path + " could not be deleted");
  }
}

// The install step with administrator rights reads the list again from the staging folder, with its
// signature, and checks everything itself; it stops the host program only once the user has given the
// rights. Returns the failure's message, empty once installed.
std::string UpdateRun::InstallByElevatedStep() {
  const std::string staged = state_.UpdateDir + kFetchedListFileName;
  // A list taken from the program folder (no fetch) is handed over the same way, signature and all.
  if (!system_.FileExists(staged)) {
    const std::string installed = state_.AppDir + kUpdateFileName;
    if (!system_.WriteFile(staged, state_.List->bytes))
      return Reason(TextId::CannotWrite, {"\"" + staged + "\""});
    if (const auto signature = system_.ReadFile(installed + kSignatureSuffix))
      system_.WriteFile(staged + kSignatureSuffix, *signature);
  }
  const bool writeBack = state_.NeedRunFlag && !state_.ApplyOnExit;
  Log("run: every file staged; asking for administrator rights for the install");
  switch (runSystem_.RunElevatedInstallStep(ElevatedInstallArguments(writeBack))) {
    case ElevatedStepEnd::Installed:
      Log("run: the install step with administrator rights installed the release");
      return {};
    case ElevatedStepEnd::Declined:
      Log("run: administrator rights were not given; nothing installed, the host program untouched");
      return Reason(TextId::ElevationDeclined);
    case ElevatedStepEnd::NotStarted:
      return Reason(TextId::ElevatedNotStarted);
    case ElevatedStepEnd::Failed:
      break;
  }
  const std::string resultPath = state_.AppDir + kAdminFolderName + "\\" + kInstallResultFileName;
  const auto result = system_.ReadFile(resultPath);
  if (result && !result->empty() && result->size() <= kMaxInstallResultBytes) return *result;
  return Reason(TextId::ElevatedFailed, {state_.AppDir + kAdminFolderName});
}

// An ended host program is already gone (StopHostProgram waits for that), so its files may be replaced at
// once. One still running goes on the same way: a file it holds makes the journaled install refuse and put
// every file back, with its box.
void UpdateRun::StopHostProgramForInstall() {
  try {
    const std::string& host = state_.List->runFile;
    Log("run: every file staged; host program " + HostStopText(StopHostProgram(runSystem_, host), host));
  } catch (...) {
    LogIgnored("stopping the host program");
  }
}

// The host program ends when its user ends it: the staged files wait for that, however long it takes, and
// the run can still be cancelled meanwhile.
void UpdateRun::WaitForHostToEnd() {
  const std::string& host = state_.List->runFile;
  if (host.empty()) return;
  window_.ShowStatus(Text(TextId::WaitingForHostExit));
  window_.Refresh();
  Log("run: every file staged; waiting for the host program " + host + " to end");
  WaitForHostProgramToEnd(runSystem_, host);
  Log("run: the host program is not running; installing");
}

// Every listed file is already installed as the list has it: nothing is stopped, installed or written, and
// the user hears so (an automatic run only logs it).
bool UpdateRun::AlreadyUpToDate() {
  const TextList& names = state_.List->updateFiles;
  const bool upToDate =
      !names.empty() && std::all_of(names.begin(), names.end(),
                                    [this](const std::string& name) { return unchanged_.count(name) != 0; });
  if (!upToDate) return false;
  Log("run: every listed file is already installed as listed; nothing to do");
  if (UserWatches()) ShowUpToDateBox(window_);
  return true;
}

bool UpdateRun::Cancel() {
  // Held by an install under way: that one is carried to its end.
  const std::unique_lock lock(installLock_, std::try_to_lock);
  if (!lock.owns_lock() || installing_) return false;
  ending_ = true;
  Log("run: cancelled while fetching; nothing installed, the host program untouched");
  return true;
}

void UpdateRun::FinishBeforeEnd() {
  const std::lock_guard lock(installLock_);
  ending_ = true;
  // A list that was not installed is fetched again by the next run; a start-up that never got a list (a
  // second copy of the updater, say) leaves alone what another run may be using.
  if (state_.List) DeleteFetchedList();
}

}  // namespace updater
