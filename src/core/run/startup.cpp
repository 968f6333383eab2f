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
#include "release/rollout.h"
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

std::vector<P256PublicKey> ParsedKeys(const std::vector<std::string>& texts) {
  std::vector<P256PublicKey> keys;
  for (const std::string& text : texts) {
    if (const auto key = PublicKeyFromPem(text)) {
      keys.push_back(*key);
    } else {
      Log("start-up: a built-in public key is not a P-256 key; it verifies nothing");
    }
  }
  return keys;
}

void CheckList(Crypto& crypto, const std::vector<P256PublicKey>& keys, const std::string& list,
               const std::optional<std::string>& signatureFile, Window& window) {
  const ListTrust trust = CheckListSignature(crypto, keys, list, signatureFile);
  if (trust == ListTrust::Unsigned) RefuseList(window, texts::kListUnsigned);
  if (trust != ListTrust::Signed) RefuseList(window, texts::kListBadSignature);
  Log("list signature: verified");
}

// Fetches the list and its signature (beside the place of the list, the signature as incoming, so that the
// installed list keeps its own until the new one is taken) and checks the signature. Returns the verified
// bytes; the list itself is not written yet.
std::string FetchSignedList(const std::string& listUrl, const std::string& listPath, System& system,
                            Window& window, FileFetcher& fetcher, Crypto& crypto,
                            const std::vector<P256PublicKey>& keys) {
  const std::string incoming = listPath + kIncomingSuffix;
  const std::string signaturePath = listPath + kSignatureSuffix + kIncomingSuffix;
  if (system.FileExists(signaturePath)) system.DeleteFile(signaturePath);
  fetcher.DownloadFile(listUrl, incoming, BodyLimit::AtMost(kListCapBytes));
  auto list = system.ReadFile(incoming);
  system.DeleteFile(incoming);
  if (!list) RefuseList(window, "Cannot read " + incoming);
  const std::string failure = fetcher.TryDownloadFile(listUrl + kSignatureSuffix, signaturePath,
                                                      BodyLimit::AtMost(kSignatureCapBytes));
  if (!failure.empty()) RefuseList(window, texts::kListUnsigned + std::string("\r\r") + failure);
  CheckList(crypto, keys, *list, system.ReadFile(signaturePath), window);
  return std::move(*list);
}

// A list already present may carry the run's own write-back of NeedRun: the signature covers the bytes
// before it. Those bytes, when the signature holds for them.
std::optional<std::string> SignedBeforeWriteBack(Crypto& crypto, const std::vector<P256PublicKey>& keys,
                                                 const std::string& list,
                                                 const std::optional<std::string>& signatureFile) {
  auto before = WithoutNeedRunWriteBack(list);
  if (before && CheckListSignature(crypto, keys, *before, signatureFile) == ListTrust::Signed) return before;
  return std::nullopt;
}

// Returns the bytes the signature of a present list covers; refuses the list when it covers none.
std::string CheckPresentList(const std::string& listPath, const std::string& list, System& system,
                             Window& window, Crypto& crypto, const std::vector<P256PublicKey>& keys) {
  const auto signatureFile = system.ReadFile(listPath + kSignatureSuffix);
  if (auto before = SignedBeforeWriteBack(crypto, keys, list, signatureFile)) {
    Log("list signature: verified (before the NeedRun write-back)");
    return std::move(*before);
  }
  CheckList(crypto, keys, list, signatureFile, window);
  return list;
}

// Whether this machine is inside the release's rollout at now. The bucket is drawn (into *bucket) only when
// the share is neither nobody nor everybody and none was drawn before.
bool InsideRolloutNow(const ReleaseInfo& release, std::int64_t now, RolloutBucket* bucket, Random& random) {
  const std::uint32_t share = RolloutShare(release.rollout, now);
  if (share >= kRolloutBuckets) return true;
  if (share > 0 && !*bucket) *bucket = random.Below(kRolloutBuckets);
  const bool inside = *bucket && InsideRollout(**bucket, share);
  // Bucket 100 in the log: none drawn (a share of 0 needs none).
  Log("rollout: share " + std::to_string(share) + " %, bucket " +
      std::to_string(bucket->value_or(kRolloutBuckets)) + (inside ? ": inside" : ": outside"));
  return inside;
}

// A signed list is taken only for this product and channel, before its expiry, and never below the serial
// accepted before (nor at that serial with other bytes); an accepted one raises the recorded serial, also
// when this machine is outside its rollout, so that a list from before a halt cannot be played back to it.
// True when this machine takes the release now: always for a list already present (random is then null).
bool AcceptRelease(const Settings& settings, const std::string& channel,
                   const std::optional<ReleaseInfo>& release, const std::string& signedBytes,
                   const std::string& statePath, System& system, Window& window, Crypto& crypto,
                   Random* random) {
  RolloutBucket bucket;
  ReleaseState releaseState = LoadReleaseState(system, statePath, &bucket);
  const RolloutBucket bucketBefore = bucket;
  const Sha256Digest hash = Sha256Of(crypto, signedBytes);
  const std::int64_t now = system.UtcSeconds();
  const ReleaseVerdict verdict = JudgeRelease(release, settings.Product, channel, now, releaseState, hash);
  if (verdict != ReleaseVerdict::Accepted) RefuseList(window, ReleaseRefusalText(verdict));
  Log("release: " + release->product + " serial " + std::to_string(release->serial) + " accepted");
  const bool inside = random == nullptr || InsideRolloutNow(*release, now, &bucket, *random);
  const AcceptedRelease accepted{release->serial, hash};
  if (const auto known = releaseState.find(release->product);
      known != releaseState.end() && known->second == accepted && bucket == bucketBefore) {
    return inside;
  }
  releaseState[release->product] = accepted;
  if (!system.WriteFile(statePath, FormatReleaseState(releaseState, bucket)))
    Log("release state: " + statePath + " could not be written");
  return inside;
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
  state.Channel = control.Channel;
  if (!state.Channel.empty()) Log("start-up: control file Channel=" + state.Channel);
  return control.NewOK;
}

// Where the list lies, where it comes from and what it is checked against.
struct ListChecks {
  std::string listPath;
  std::string statePath;  // the release state
  bool keyBuiltIn = false;
  std::vector<P256PublicKey> keys;
  std::string channel;  // the control file's; empty for the default channel
};

// The list in the program folder, when it and its signature hold with a built-in key: its release (of this
// product) and signed bytes; otherwise why not.
struct InstalledList {
  std::optional<ReleaseInfo> release;
  std::string signedBytes;
  bool present = false;    // there and read
  bool notSigned = false;  // there, but no built-in key's signature holds for it
};

InstalledList ReadInstalledList(const Settings& settings, const ListChecks& checks, System& system,
                                Crypto& crypto) {
  const auto list = system.FileExists(checks.listPath) ? system.ReadFile(checks.listPath) : std::nullopt;
  if (!list) return {};
  const auto signatureFile = system.ReadFile(checks.listPath + kSignatureSuffix);
  std::optional<std::string> verified = SignedBeforeWriteBack(crypto, checks.keys, *list, signatureFile);
  if (!verified && CheckListSignature(crypto, checks.keys, *list, signatureFile) == ListTrust::Signed)
    verified = *list;
  if (!verified) return {std::nullopt, {}, true, true};
  std::optional<ReleaseInfo> release = ParseUpdateList(*verified).release;
  if (release && release->product != settings.Product) release.reset();
  return {std::move(release), std::move(*verified), true, false};
}

// A fresh install has no release state (installers do not make one): the release it installed, when its
// signed list and signature lie in the program folder, is the floor, so that an older signed list is refused
// from the first fetch on.
void SeedStateFromInstalledList(const InstalledList& installedList, const ListChecks& checks, System& system,
                                Crypto& crypto) {
  if (!installedList.present || system.FileExists(checks.statePath)) return;
  const std::optional<ReleaseInfo>& installed = installedList.release;
  if (installedList.notSigned) {
    Log("release state: none, and the installed list is not signed with a built-in key; no floor");
    return;
  }
  if (!installed) {
    Log("release state: none, and the installed list names no release of this product; no floor");
    return;
  }
  const ReleaseState seeded{
      {installed->product, {installed->serial, Sha256Of(crypto, installedList.signedBytes)}}};
  Log(system.WriteFile(checks.statePath, FormatReleaseState(seeded))
          ? "release state: none; the installed list's serial " + std::to_string(installed->serial) +
                " is the floor"
          : "release state: " + checks.statePath + " could not be written");
}

// The machine has nothing to take: the release listed is the one installed, or the machine is outside its
// rollout. The user hears so (an automatic run only logs it) and the program ends; the host program runs on.
void EndUpToDate(const UpdaterState& state, Window& window) {
  Log("start-up: already up to date; nothing fetched, stopped or installed");
  if (state.UserWatches()) ShowUpToDateBox(window);
  window.RequestEnd();
}

// Deletes the file when it is there.
void DeleteIfPresent(System& system, const std::string& path) {
  if (system.FileExists(path)) system.DeleteFile(path);
}

// The list fetched in place of the one in the program folder. With a built-in key, the list is returned and
// written (with its signature) only once its signature and release are accepted and this machine takes it;
// nothing of a refused one stays, and for one it does not take the installed list stays as it is (false:
// start-up ends here, already up to date). Without a key, it is fetched straight into its place and read
// from there.
bool FetchList(const Settings& settings, const ListChecks& checks, System& system, Window& window,
               FileFetcher& fetcher, Crypto& crypto, Random& random, std::optional<UpdateList>* list) {
  const std::string listUrl = ChannelListUrl(settings.UpdateListURL, checks.channel);
  Log("start-up: fetching the list " + WithoutQuery(listUrl));
  const std::string& listPath = checks.listPath;
  const std::string signaturePath = listPath + kSignatureSuffix;
  if (!checks.keyBuiltIn) {
    DeleteIfPresent(system, listPath);
    fetcher.DownloadFile(listUrl, listPath, BodyLimit::AtMost(kListCapBytes));
    return true;
  }
  const InstalledList installedList = ReadInstalledList(settings, checks, system, crypto);
  SeedStateFromInstalledList(installedList, checks, system, crypto);
  const std::optional<ReleaseInfo>& installed = installedList.release;
  bool takes = false;
  try {
    *list = ParseUpdateList(FetchSignedList(listUrl, listPath, system, window, fetcher, crypto, checks.keys));
    takes = AcceptRelease(settings, checks.channel, (*list)->release, (*list)->bytes, checks.statePath,
                          system, window, crypto, &random);
  } catch (const EAbort&) {
    // Nothing of a refused list stays, and the installed one goes as well.
    for (const std::string& path : {listPath, signaturePath, signaturePath + kIncomingSuffix})
      DeleteIfPresent(system, path);
    throw;
  }
  if (installed && installed->serial == (*list)->release->serial) {
    Log("release: serial " + std::to_string(installed->serial) + " is the one installed");
    takes = false;
  }
  if (!takes) {
    DeleteIfPresent(system, signaturePath + kIncomingSuffix);
    list->reset();
    return false;
  }
  if (!system.WriteFile(listPath, (*list)->bytes)) RefuseList(window, "Cannot write " + listPath);
  system.MoveFile(signaturePath + kIncomingSuffix, signaturePath);
  return true;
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
UpdateList ReadPresentList(const Settings& settings, const ListChecks& checks, System& system, Window& window,
                           Crypto& crypto) {
  UpdateList list = ParseUpdateList(system.ReadFile(checks.listPath).value_or(std::string()));
  if (checks.keyBuiltIn) {
    AcceptRelease(settings, checks.channel, list.release,
                  CheckPresentList(checks.listPath, list.bytes, system, window, crypto, checks.keys),
                  checks.statePath, system, window, crypto, nullptr);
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
                FileFetcher& fetcher, Crypto& crypto, Random& random) {
  try {
    if (!PrepareFolders(state, system, window)) return;
    const std::string newOk = ReadControlFile(state, system);
    if (!state.Channel.empty() && !IsChannelName(state.Channel)) {
      Log("start-up: the control file's Channel is not a channel name; ending");
      ShowFailureBox(window, texts::kBadChannel + state.Channel.substr(0, 64));
      window.RequestEnd();
      return;
    }

    const ListChecks checks{state.AppDir + kUpdateFileName, state.UpdateDir + kReleaseStateFileName,
                            !settings.PublicKeys.empty(), ParsedKeys(settings.PublicKeys), state.Channel};
    std::optional<UpdateList> list;  // read once, from the verified bytes
    if (NewOkAsksForFetch(newOk)) {
      if (!FetchList(settings, checks, system, window, fetcher, crypto, random, &list)) {
        EndUpToDate(state, window);
        return;
      }
    } else {
      Log("start-up: NewOK asks for no fetch; the list in the program folder is used");
    }

    if (!system.FileExists(checks.listPath)) {
      EndWithoutList(settings, state, checks.listPath, system, window);
      return;
    }

    if (!list) list = ReadPresentList(settings, checks, system, window, crypto);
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
