#include "run/startup.h"

#include "base/ascii.h"
#include "base/catalogue.h"
#include "base/errors.h"
#include "base/own_files.h"
#include "base/support_log.h"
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
  std::string line = Text(TextId::VersionLine);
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
  if (check.trust == ListTrust::Unsigned) RefuseList(window, Reason(TextId::ListUnsigned));
  if (check.trust != ListTrust::Signed) RefuseList(window, Reason(TextId::ListBadSignature));
  Log("list signature: verified");
  if (check.signer->role == KeyRole::Root) Log("list signature: by a root key");
  return std::move(*check.signer);
}

// Fetches the list and its signature (beside the place of the list) and checks the signature. Returns the
// verified bytes; the list itself is not written yet.
SignedList FetchSignedList(const std::string& listUrl, const std::string& listPath, System& system,
                           Window& window, FileFetcher& fetcher, Crypto& crypto,
                           const std::vector<TrustedKey>& keys) {
  const std::string incoming = listPath + kIncomingSuffix;
  const std::string signaturePath = listPath + kSignatureSuffix;
  DeleteIfPresent(system, signaturePath);
  fetcher.DownloadFile(listUrl, incoming, BodyLimit::AtMost(kListCapBytes));
  auto list = system.ReadFile(incoming);
  system.DeleteFile(incoming);
  if (!list) RefuseList(window, Reason(TextId::CannotRead, {incoming}));
  const std::string failure = fetcher.TryDownloadFile(listUrl + kSignatureSuffix, signaturePath,
                                                      BodyLimit::AtMost(kSignatureCapBytes));
  if (!failure.empty()) RefuseList(window, Reason(TextId::ListUnsigned) + "\r\r" + failure);
  TrustedKey signer =
      CheckList(crypto, keys, *list, ReadFileWithin(system, signaturePath, kSignatureCapBytes), window);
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
  const auto signatureFile = ReadFileWithin(system, listPath + kSignatureSuffix, kSignatureCapBytes);
  if (auto covered = SignedBytesOfPresentList(crypto, keys, list, signatureFile)) {
    Log(covered->bytes.size() == list.size() ? "list signature: verified"
                                             : "list signature: verified (before the NeedRun write-back)");
    return std::move(*covered);
  }
  return {list, CheckList(crypto, keys, list, signatureFile, window)};  // refuses it, with the reason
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
// accepted before (nor at that serial with other bytes) unless a root key raised the epoch; an accepted one
// raises the recorded serial, and the epoch and revoked keys a root key names, also when this machine is
// outside its rollout, so that a list from before a halt cannot be played back to it. True when this
// machine takes the release now: always for a list already present (random is then null).
bool AcceptRelease(const Settings& settings, const std::string& channel,
                   const std::optional<ReleaseInfo>& release, const SignedList& signedList,
                   const std::string& statePath, System& system, Window& window, Crypto& crypto,
                   Random* random) {
  RolloutBucket bucket;
  ReleaseState releaseState = LoadReleaseState(system, statePath, &bucket);
  const RolloutBucket bucketBefore = bucket;
  const Sha256Digest hash = Sha256Of(crypto, signedList.bytes);
  const std::int64_t now = system.UtcSeconds();
  const ReleaseVerdict verdict =
      JudgeRelease(release, settings.Product, channel, now, releaseState, hash, signedList.signer);
  if (verdict != ReleaseVerdict::Accepted) RefuseList(window, ReleaseRefusalText(verdict));
  Log("release: " + release->product + " serial " + std::to_string(release->serial) + " accepted");
  const bool inside = random == nullptr || InsideRolloutNow(*release, now, &bucket, *random);
  if (!RecordRelease(releaseState, *release, hash) && bucket == bucketBefore) return inside;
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

// Where the list lies and what it is checked against.
struct ListChecks {
  std::string listPath;         // the installed release's list, in the program folder
  std::string fetchedListPath;  // a fetched list, in the staging folder until the install puts it in place
  std::string statePath;        // the release state
  bool keyBuiltIn = false;
  std::vector<TrustedKey> keys;
  std::string channel;  // the control file's; empty for the default channel
};

// The installed release's list, judged as a fetched one would be, its expiry aside (it was current when
// installed): its release when a built-in key's signature holds for it and that key may sign what it says;
// otherwise why not, for the log.
struct InstalledRelease {
  bool present = false;
  std::optional<ReleaseInfo> release;
  Sha256Digest hash{};
  std::string whyNot;
};

InstalledRelease ReadInstalledRelease(const Settings& settings, const ListChecks& checks, System& system,
                                      Crypto& crypto) {
  InstalledRelease installed;
  const auto list = ReadFileWithin(system, checks.listPath, kListCapBytes);
  if (!list) return installed;
  installed.present = true;
  const auto signedList = SignedBytesOfPresentList(
      crypto, checks.keys, *list,
      ReadFileWithin(system, checks.listPath + kSignatureSuffix, kSignatureCapBytes));
  if (!signedList) {
    installed.whyNot = " is not signed with a built-in key";
    return installed;
  }
  std::optional<ReleaseInfo> release = ParseUpdateList(signedList->bytes).release;
  installed.hash = Sha256Of(crypto, signedList->bytes);
  const std::string channel = release ? release->channel : std::string();  // the installed one's own
  switch (JudgeRelease(release, settings.Product, channel, system.UtcSeconds(), {}, installed.hash,
                       signedList->signer)) {
    case ReleaseVerdict::Accepted:
    case ReleaseVerdict::Expired:
      installed.release = std::move(release);
      break;
    case ReleaseVerdict::NoSection:
    case ReleaseVerdict::OtherProduct:
      installed.whyNot = " names no release of this product";
      break;
    default:
      installed.whyNot = "'s key may not sign what it says";
      break;
  }
  return installed;
}

// A fresh install has no release state (unless its installer laid one down): the release it installed, when
// its signed list and signature lie in the program folder, is the floor, so that an older signed list is
// refused from the first fetch on. The installed list meets the rules a fetched one must, its expiry aside
// (it was current when installed).
void SeedStateFromInstalledList(const InstalledRelease& installed, const ListChecks& checks, System& system) {
  if (!installed.present || system.FileExists(checks.statePath)) return;
  if (!installed.release) {
    Log("release state: none, and the installed list" + installed.whyNot + "; no floor");
    return;
  }
  ReleaseState seeded;
  RecordRelease(seeded, *installed.release, installed.hash);
  Log(system.WriteFile(checks.statePath, FormatReleaseState(seeded))
          ? "release state: none; the installed list's serial " + std::to_string(installed.release->serial) +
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

// Whether the installed release is the fetched one: the same product and serial, its list trusted.
bool IsInstalledRelease(const InstalledRelease& installed, const ReleaseInfo& fetched) {
  if (!installed.release || installed.release->serial != fetched.serial) return false;
  Log("release: serial " + std::to_string(fetched.serial) + " is the one installed");
  return true;
}

// The list fetched into the staging folder, where it waits until the install puts it in place. With a
// built-in key, the list is returned and written only once its signature and release are accepted and this
// machine takes it (false: start-up ends here, already up to date); nothing of a refused or untaken one
// stays. Without one, it is fetched straight into that place and read from there.
bool FetchList(const Settings& settings, const ListChecks& checks, System& system, Window& window,
               FileFetcher& fetcher, Crypto& crypto, Random& random, std::optional<UpdateList>* list) {
  const std::string listUrl = ChannelListUrl(settings.UpdateListURL, checks.channel);
  Log("start-up: fetching the list " + WithoutQuery(listUrl));
  const std::string& listPath = checks.fetchedListPath;
  if (!checks.keyBuiltIn) {
    fetcher.DownloadFile(listUrl, listPath, BodyLimit::AtMost(kListCapBytes));
    return true;
  }
  const InstalledRelease installed = ReadInstalledRelease(settings, checks, system, crypto);
  SeedStateFromInstalledList(installed, checks, system);
  bool takes = false;
  try {
    SignedList fetched = FetchSignedList(listUrl, listPath, system, window, fetcher, crypto, checks.keys);
    *list = ParseUpdateList(fetched.bytes);
    takes = AcceptRelease(settings, checks.channel, (*list)->release, fetched, checks.statePath, system,
                          window, crypto, &random) &&
            !IsInstalledRelease(installed, *(*list)->release);
  } catch (const EAbort&) {
    // Nothing of a refused list stays.
    DeleteIfPresent(system, listPath + kSignatureSuffix);
    throw;
  }
  if (!takes) {
    DeleteIfPresent(system, listPath + kSignatureSuffix);
    list->reset();
    return false;
  }
  if (!system.WriteFile(listPath, (*list)->bytes))
    RefuseList(window, Reason(TextId::CannotWrite, {listPath}));
  return true;
}

// No list in the program folder: the user is told and sent to the home page, and the program ends.
void EndWithoutList(const Settings& settings, const UpdaterState& state, const std::string& listPath,
                    System& system, Window& window) {
  Log("start-up: no update list at " + listPath + "; ending");
  window.ShowMessage(Text(TextId::MissingListBefore) + state.AppDir + kUpdateFileName +
                     Text(TextId::MissingListAfter));
  system.OpenPage(settings.HomePageURL, PageOwner::MainWindow);
  window.RequestEnd();
}

// The list already in the program folder, checked when a key is built in.
UpdateList ReadPresentList(const Settings& settings, const ListChecks& checks, const std::string& listPath,
                           System& system, Window& window, Crypto& crypto) {
  UpdateList list = ParseUpdateList(system.ReadFile(listPath).value_or(std::string()));
  if (checks.keyBuiltIn) {
    AcceptRelease(settings, checks.channel, list.release,
                  CheckPresentList(listPath, list.bytes, system, window, crypto, checks.keys),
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

  if (!state.NeedRunFlag) window.SetCaption(window.Caption() + Text(TextId::NoRestartSuffix));
}

// A language named by a setting; nothing, logged, for a value that names none.
std::optional<Language> NamedLanguage(const std::string& value, const char* where) {
  if (value.empty()) return std::nullopt;
  const auto language = LanguageOfTag(value);
  if (!language) Log(std::string("language: ") + where + " " + value + " is not zh-CN, zh-TW or en; ignored");
  return language;
}

}  // namespace

Language ChooseLanguage(const std::string& buildSetting, System& system, UserLanguage& user) {
  const std::string controlPath =
      FolderOf(system.ModuleFileName()) + kStagingFolderName + "\\" + kUpdateFileName;
  const std::string named = ParseControlFile(system.ReadFile(controlPath).value_or(std::string())).Language;
  const char* source = "the control file's Language";
  auto language = NamedLanguage(named, "the control file's Language");
  if (!language && buildSetting != "auto") {
    source = "the build's setting";
    language = NamedLanguage(buildSetting, "the build's setting");
  }
  if (!language) {
    const std::uint16_t id = user.UiLanguageId();
    source = "the user's interface language";
    language = LanguageOfUiId(id);
  }
  Log(std::string("language: ") + LanguageTag(*language) + ", from " + source);
  return *language;
}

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
    const std::string title(TrimSpaceAndControls(state.List->TitleFor(CurrentLanguage())));
    if (!title.empty()) {
      window.SetApplicationTitle(title + Text(TextId::TitleSuffix));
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
      ShowFailureBox(window, Reason(TextId::BadChannel, {state.Channel.substr(0, 64)}));
      window.RequestEnd();
      return;
    }

    const std::string installedList = state.AppDir + kUpdateFileName;
    const ListChecks checks{installedList,
                            state.UpdateDir + kFetchedListFileName,
                            state.UpdateDir + kReleaseStateFileName,
                            !settings.PublicKeys.empty(),
                            ParsedKeys(settings, crypto),
                            state.Channel};
    // A list fetched by an earlier run that ended before its install is not this run's.
    for (const std::string& path : {checks.fetchedListPath, checks.fetchedListPath + kSignatureSuffix}) {
      if (!DeleteIfPresent(system, path))
        Log("start-up: " + path + " from an earlier run could not be deleted");
    }
    std::optional<UpdateList> list;  // read once, from the verified bytes
    const bool fetch = NewOkAsksForFetch(newOk);
    if (fetch && !FetchList(settings, checks, system, window, fetcher, crypto, random, &list)) {
      EndUpToDate(state, window);
      return;
    }
    if (!fetch) {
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
