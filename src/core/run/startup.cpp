#include "run/startup.h"

#include "base/ascii.h"
#include "base/errors.h"
#include "base/own_files.h"
#include "base/support_log.h"
#include "base/texts.h"
#include "bytes/list_signature.h"
#include "net/url.h"
#include "release/control_file.h"
#include "release/paths.h"
#include "release/release_state.h"
#include "run/failure_box.h"
#include "run/install_journal.h"

namespace updater {
namespace {

std::string FormatVersionLine(const std::string& oldVersion, const std::string& newVersion) {
  std::string line = texts::kVersionLineFormat;
  const std::string placeholder = "%S";
  const std::size_t first = line.find(placeholder);
  line.replace(first, placeholder.size(), oldVersion);
  const std::size_t second = line.find(placeholder, first + oldVersion.size());
  line.replace(second, placeholder.size(), newVersion);
  return line;
}

// A list that the built-in key refuses: shown like a failed download, and start-up ends as after one.
[[noreturn]] void RefuseList(Window& window, const std::string& message) {
  Log("list refused: " + message);
  ShowFailureAndAbort(window, message);
}

TrustedKey CheckList(Crypto& crypto, const std::vector<TrustedKey>& keys, const std::string& list,
                     const std::optional<std::string>& signatureFile, Window& window) {
  SignatureCheck check = CheckListSignature(crypto, keys, list, signatureFile);
  if (check.trust == ListTrust::Unsigned) RefuseList(window, texts::kListUnsigned);
  if (check.trust != ListTrust::Signed) RefuseList(window, texts::kListBadSignature);
  Log("list signature: verified");
  if (check.signer->role == KeyRole::Root) Log("list signature: by a root key");
  return std::move(*check.signer);
}

// Fetches the list and its signature (beside the place of the list) and checks the signature. Returns the
// verified bytes; the list itself is not written yet.
SignedList FetchSignedList(const Settings& settings, const std::string& listPath, System& system,
                           Window& window, FileFetcher& fetcher, Crypto& crypto,
                           const std::vector<TrustedKey>& keys) {
  const std::string incoming = listPath + kIncomingSuffix;
  const std::string signaturePath = listPath + kSignatureSuffix;
  if (system.FileExists(signaturePath)) system.DeleteFile(signaturePath);
  fetcher.DownloadFile(settings.UpdateListURL, incoming, BodyLimit::AtMost(kListCapBytes));
  auto list = system.ReadFile(incoming);
  system.DeleteFile(incoming);
  if (!list) RefuseList(window, "Cannot read " + incoming);
  const std::string failure = fetcher.TryDownloadFile(settings.UpdateListURL + kSignatureSuffix,
                                                      signaturePath, BodyLimit::AtMost(kSignatureCapBytes));
  if (!failure.empty()) RefuseList(window, texts::kListUnsigned + std::string("\r\r") + failure);
  TrustedKey signer = CheckList(crypto, keys, *list, system.ReadFile(signaturePath), window);
  return {std::move(*list), std::move(signer)};
}

// A list already present may carry the run's own write-back of NeedRun: the signature covers the bytes
// before it. Those bytes, when the signature holds for them.
std::optional<SignedList> SignedBeforeWriteBack(Crypto& crypto, const std::vector<TrustedKey>& keys,
                                                const std::string& list,
                                                const std::optional<std::string>& signatureFile) {
  auto before = WithoutNeedRunWriteBack(list);
  if (!before) return std::nullopt;
  SignatureCheck check = CheckListSignature(crypto, keys, *before, signatureFile);
  if (check.trust != ListTrust::Signed) return std::nullopt;
  return SignedList{std::move(*before), std::move(*check.signer)};
}

// Returns the bytes the signature of a present list covers; refuses the list when it covers none.
SignedList CheckPresentList(const std::string& listPath, const std::string& list, System& system,
                            Window& window, Crypto& crypto, const std::vector<TrustedKey>& keys) {
  const auto signatureFile = system.ReadFile(listPath + kSignatureSuffix);
  if (auto covered = SignedBytesOfPresentList(crypto, keys, list, signatureFile)) {
    Log(covered->bytes.size() == list.size() ? "list signature: verified"
                                             : "list signature: verified (before the NeedRun write-back)");
    return std::move(*covered);
  }
  return {list, CheckList(crypto, keys, list, signatureFile, window)};  // refuses it, with the reason
}

// A signed list is taken only for this product, before its expiry, and never below the serial accepted
// before (nor at that serial with other bytes) unless a root key raised the epoch; an accepted one raises
// the recorded serial, and the epoch and revoked keys a root key names.
void AcceptRelease(const std::string& product, const std::optional<ReleaseInfo>& release,
                   const SignedList& signedList, const std::string& statePath, System& system, Window& window,
                   Crypto& crypto) {
  ReleaseState releaseState = LoadReleaseState(system, statePath);
  const Sha256Digest hash = Sha256Of(crypto, signedList.bytes);
  const ReleaseVerdict verdict =
      JudgeRelease(release, product, system.UtcSeconds(), releaseState, hash, signedList.signer);
  if (verdict != ReleaseVerdict::Accepted) RefuseList(window, ReleaseRefusalText(verdict));
  Log("release: " + release->product + " serial " + std::to_string(release->serial) + " accepted");
  if (!RecordRelease(releaseState, *release, hash)) return;
  if (!system.WriteFile(statePath, FormatReleaseState(releaseState)))
    Log("release state: " + statePath + " could not be written");
}

// Start-up's first steps: the program's folders, the one running copy, an install cut short put back, the old
// updater's kept copy gone and the staging folder there. False when start-up ends here.
bool PrepareFolders(UpdaterState& state, System& system, Window& window) {
  state.AppDir = FolderOf(system.ModuleFileName());
  state.AutoUpdateMode = 0;

  if (!system.AcquireSingleInstance(kMutexName)) {
    Log("start-up: another updater is running; ending");
    window.RequestEnd();
    return false;
  }

  state.UpdateDir = state.AppDir + kStagingFolderName;
  if (state.UpdateDir.back() != '\\') state.UpdateDir += '\\';

  // An install cut short by the process's death is put back before anything else touches the folders.
  if (const RepairOutcome repair = RepairInterruptedInstall(system, {state.AppDir, state.UpdateDir});
      !repair.notRestored.empty()) {
    Log("start-up: an interrupted install could not be put back whole");
    ShowFailureBox(window, RepairFailureText(repair));
    window.RequestEnd();
    return false;
  } else if (repair.found) {
    Log("start-up: an interrupted install was finished or put back");
  }
  // A list that named Update.exe replaced the running updater; its old copy could not be deleted while it
  // ran, and no install is pending now, so it goes.
  if (const std::string kept = system.ModuleFileName() + kKeptSuffix; system.FileExists(kept)) {
    Log(system.DeleteFile(kept) ? "start-up: the previous updater's kept copy removed"
                                : "start-up: the previous updater's kept copy could not be removed");
  }
  if (!system.DirectoryExists(state.UpdateDir)) system.CreateDirectory(state.UpdateDir);
  return true;
}

// Takes the control file's values into the state; returns its NewOK.
std::string ReadControlFile(UpdaterState& state, System& system) {
  const auto controlBytes = system.ReadFile(state.UpdateDir + kUpdateFileName);
  const ControlValues control = ParseControlFile(controlBytes.value_or(std::string()));
  Log(controlBytes ? "start-up: control file NewOK=" + control.NewOK + " CurrentVer=" + control.CurrentVer +
                         " AutoUpdate=" + control.AutoUpdate + " NeedRun=" + control.NeedRun
                   : std::string("start-up: no control file"));
  state.AutoUpdateMode = ConvertAutoUpdate(control.AutoUpdate);
  state.CurrentVerText = control.CurrentVer;
  if (NeedRunIsSet(control.NeedRun)) state.NeedRunFlag = true;
  if (ApplyOnExitIsSet(control.ApplyOnExit)) {
    state.ApplyOnExit = true;
    Log("start-up: ApplyOnExit=1: the files are fetched now and installed once the host program has ended");
  }
  return control.NewOK;
}

// Where the list lies and what it is checked against.
struct ListChecks {
  std::string listPath;         // the installed release's list, in the program folder
  std::string fetchedListPath;  // a fetched list, in the staging folder until the install puts it in place
  std::string statePath;        // the release state
  bool keyBuiltIn = false;
  std::vector<TrustedKey> keys;
};

// A fresh install has no release state (unless its installer laid one down): the release it installed, when
// its signed list and signature lie in the program folder, is the floor, so that an older signed list is
// refused from the first fetch on. The installed list meets the rules a fetched one must, its expiry aside
// (it was current when installed).
void SeedStateFromInstalledList(const Settings& settings, const ListChecks& checks, System& system,
                                Crypto& crypto) {
  if (!system.FileExists(checks.listPath) || system.FileExists(checks.statePath)) return;
  const auto list = system.ReadFile(checks.listPath);
  if (!list) return;
  const auto signatureFile = system.ReadFile(checks.listPath + kSignatureSuffix);
  std::optional<SignedList> signedList = SignedBytesOfPresentList(crypto, checks.keys, *list, signatureFile);
  if (!signedList) {
    Log("release state: none, and the installed list is not signed with a built-in key; no floor");
    return;
  }
  const std::optional<ReleaseInfo> installed = ParseUpdateList(signedList->bytes).release;
  const Sha256Digest hash = Sha256Of(crypto, signedList->bytes);
  ReleaseState seeded;
  switch (JudgeRelease(installed, settings.Product, system.UtcSeconds(), seeded, hash, signedList->signer)) {
    case ReleaseVerdict::Accepted:
    case ReleaseVerdict::Expired:
      break;
    case ReleaseVerdict::NoSection:
    case ReleaseVerdict::OtherProduct:
      Log("release state: none, and the installed list names no release of this product; no floor");
      return;
    default:
      Log("release state: none, and the installed list's key may not sign what it says; no floor");
      return;
  }
  RecordRelease(seeded, *installed, hash);
  Log(system.WriteFile(checks.statePath, FormatReleaseState(seeded))
          ? "release state: none; the installed list's serial " + std::to_string(installed->serial) +
                " is the floor"
          : "release state: " + checks.statePath + " could not be written");
}

// The list fetched in place of the one in the program folder. With a built-in key, the list is returned and
// written only once its signature and release are accepted, and nothing of a refused one stays; without
// one, it is fetched straight into its place and read from there.
std::optional<UpdateList> FetchList(const Settings& settings, const ListChecks& checks, System& system,
                                    Window& window, FileFetcher& fetcher, Crypto& crypto) {
  Log("start-up: fetching the list " + WithoutQuery(settings.UpdateListURL));
  const std::string& listPath = checks.fetchedListPath;
  if (checks.keyBuiltIn) SeedStateFromInstalledList(settings, checks, system, crypto);
  if (!checks.keyBuiltIn) {
    fetcher.DownloadFile(settings.UpdateListURL, listPath, BodyLimit::AtMost(kListCapBytes));
    return std::nullopt;
  }
  std::optional<UpdateList> list;
  try {
    SignedList fetched = FetchSignedList(settings, listPath, system, window, fetcher, crypto, checks.keys);
    list = ParseUpdateList(fetched.bytes);
    AcceptRelease(settings.Product, list->release, fetched, checks.statePath, system, window, crypto);
  } catch (const EAbort&) {
    // Nothing of a refused list stays.
    if (system.FileExists(listPath + kSignatureSuffix)) system.DeleteFile(listPath + kSignatureSuffix);
    throw;
  }
  if (!system.WriteFile(listPath, list->bytes)) RefuseList(window, "Cannot write " + listPath);
  return list;
}

// No list in the program folder: the user is told and sent to the home page, and the program ends.
void EndWithoutList(const Settings& settings, const UpdaterState& state, const std::string& listPath,
                    System& system, Window& window) {
  Log("start-up: no update list at " + listPath + "; ending");
  window.ShowMessage(std::string(texts::kMissingListBefore) + state.AppDir + kUpdateFileName +
                     texts::kMissingListAfter);
  system.OpenPage(settings.HomePageURL, PageOwner::MainWindow);
  window.RequestEnd();
}

// The list already in the program folder, checked when a key is built in.
UpdateList ReadPresentList(const Settings& settings, const ListChecks& checks, const std::string& listPath,
                           System& system, Window& window, Crypto& crypto) {
  UpdateList list = ParseUpdateList(system.ReadFile(listPath).value_or(std::string()));
  if (checks.keyBuiltIn) {
    AcceptRelease(settings.Product, list.release,
                  CheckPresentList(listPath, list.bytes, system, window, crypto, checks.keys),
                  checks.statePath, system, window, crypto);
  }
  return list;
}

// Start-up's last steps, once the list is taken: the run's data shown, the run started when the control
// file asks for it, and the caption's suffix when it asks for no restart of the host program.
void ShowAndStartRun(const UpdaterState& state, Window& window) {
  ShowRunData(state, window);

  if (state.AutoUpdateMode != 0 || state.ApplyOnExit) {
    Log(state.ApplyOnExit
            ? std::string("start-up: ApplyOnExit=1 starts the run")
            : "start-up: AutoUpdate=" + std::to_string(state.AutoUpdateMode) + " starts the run");
    try {
      window.ClickStartButton();
    } catch (...) {
      LogIgnored("the automatic start");  // the click's own failures stay inside it
    }
  }

  if (!state.NeedRunFlag) window.SetCaption(window.Caption() + texts::kNoRestartSuffix);
}

}  // namespace

// The release keys, then the root keys: a key built in as both signs as a release key.
std::vector<TrustedKey> ParsedKeys(const Settings& settings, Crypto& crypto) {
  std::vector<TrustedKey> keys;
  for (const KeyRole role : {KeyRole::Release, KeyRole::Root}) {
    for (const std::string& text : role == KeyRole::Root ? settings.RootKeys : settings.PublicKeys) {
      if (const auto key = PublicKeyFromPem(text)) {
        keys.push_back({*key, role, KeyFingerprint(crypto, *key)});
      } else {
        Log("start-up: a built-in public key is not a P-256 key; it verifies nothing");
      }
    }
  }
  return keys;
}

std::optional<SignedList> SignedBytesOfPresentList(Crypto& crypto, const std::vector<TrustedKey>& keys,
                                                   const std::string& list,
                                                   const std::optional<std::string>& signatureFile) {
  if (auto before = SignedBeforeWriteBack(crypto, keys, list, signatureFile)) return before;
  SignatureCheck whole = CheckListSignature(crypto, keys, list, signatureFile);
  if (whole.trust != ListTrust::Signed) return std::nullopt;
  return SignedList{list, std::move(*whole.signer)};
}

void ShowRunData(const UpdaterState& state, Window& window) {
  try {
    const std::string title(TrimSpaceAndControls(state.List->title));
    if (!title.empty()) {
      window.SetApplicationTitle(title + texts::kTitleSuffix);
      window.SetCaption(window.ApplicationTitle());
    }
    window.ShowVersionLine(FormatVersionLine(state.CurrentVerText, state.List->newVersion));
  } catch (...) {
    LogIgnored("showing the list's title and version");  // start-up goes on
  }
}

void RunStartup(const Settings& settings, UpdaterState& state, System& system, Window& window,
                FileFetcher& fetcher, Crypto& crypto) {
  try {
    if (!PrepareFolders(state, system, window)) return;
    const std::string newOk = ReadControlFile(state, system);

    const std::string installedList = state.AppDir + kUpdateFileName;
    const ListChecks checks{installedList, state.UpdateDir + kFetchedListFileName,
                            state.UpdateDir + kReleaseStateFileName, !settings.PublicKeys.empty(),
                            ParsedKeys(settings, crypto)};
    // A list fetched by an earlier run that ended before its install is not this run's.
    for (const std::string& path : {checks.fetchedListPath, checks.fetchedListPath + kSignatureSuffix}) {
      if (system.FileExists(path)) system.DeleteFile(path);
    }
    std::optional<UpdateList> list;  // read once, from the verified bytes
    const bool fetch = NewOkAsksForFetch(newOk);
    if (fetch) {
      list = FetchList(settings, checks, system, window, fetcher, crypto);
    } else {
      Log("start-up: NewOK asks for no fetch; the list in the program folder is used");
    }

    const std::string& listPath = fetch ? checks.fetchedListPath : checks.listPath;
    if (!system.FileExists(listPath)) {
      EndWithoutList(settings, state, listPath, system, window);
      return;
    }

    if (!list) list = ReadPresentList(settings, checks, listPath, system, window, crypto);
    state.ListSigned = checks.keyBuiltIn;
    state.List = std::move(list);
    Log("start-up: list NewVer=" + state.List->newVersion + ", " +
        std::to_string(state.List->updateFiles.size()) + " files, " +
        (state.ListSigned ? "signed" : "unsigned"));

    ShowAndStartRun(state, window);
  } catch (const EAbort&) {
    Log("start-up: ended after a failure already shown");
  } catch (...) {
    LogIgnored("start-up");  // start-up ends at the step that failed; the window still shows
  }
}

}  // namespace updater
