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
  if (trust == ListTrust::Unsigned) RefuseList(window, Reason(TextId::ListUnsigned));
  if (trust != ListTrust::Signed) RefuseList(window, Reason(TextId::ListBadSignature));
  Log("list signature: verified");
}

// Fetches the list and its signature (beside the place of the list) and checks the signature. Returns the
// verified bytes; the list itself is not written yet.
std::string FetchSignedList(const Settings& settings, const std::string& listPath, System& system,
                            Window& window, FileFetcher& fetcher, Crypto& crypto,
                            const std::vector<P256PublicKey>& keys) {
  const std::string incoming = listPath + kIncomingSuffix;
  const std::string signaturePath = listPath + kSignatureSuffix;
  if (system.FileExists(signaturePath)) system.DeleteFile(signaturePath);
  fetcher.DownloadFile(settings.UpdateListURL, incoming, BodyLimit::AtMost(kListCapBytes));
  auto list = system.ReadFile(incoming);
  system.DeleteFile(incoming);
  if (!list) RefuseList(window, "Cannot read " + incoming);
  const std::string failure = fetcher.TryDownloadFile(settings.UpdateListURL + kSignatureSuffix,
                                                      signaturePath, BodyLimit::AtMost(kSignatureCapBytes));
  if (!failure.empty()) RefuseList(window, Reason(TextId::ListUnsigned) + "\r\r" + failure);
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

// A signed list is taken only for this product, before its expiry, and never below the serial accepted
// before (nor at that serial with other bytes); an accepted one raises the recorded serial.
void AcceptRelease(const std::string& product, const std::optional<ReleaseInfo>& release,
                   const std::string& signedBytes, const std::string& statePath, System& system,
                   Window& window, Crypto& crypto) {
  ReleaseState releaseState = LoadReleaseState(system, statePath);
  const Sha256Digest hash = Sha256Of(crypto, signedBytes);
  const ReleaseVerdict verdict = JudgeRelease(release, product, system.UtcSeconds(), releaseState, hash);
  if (verdict != ReleaseVerdict::Accepted) RefuseList(window, ReleaseRefusalText(verdict));
  Log("release: " + release->product + " serial " + std::to_string(release->serial) + " accepted");
  const AcceptedRelease accepted{release->serial, hash};
  if (const auto known = releaseState.find(release->product);
      known != releaseState.end() && known->second == accepted) {
    return;
  }
  releaseState[release->product] = accepted;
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
  std::string listPath;
  std::string statePath;  // the release state
  bool keyBuiltIn = false;
  std::vector<P256PublicKey> keys;
};

// A fresh install has no release state (installers do not make one): the release it installed, when its
// signed list and signature lie in the program folder, is the floor, so that an older signed list is refused
// from the first fetch on.
void SeedStateFromInstalledList(const Settings& settings, const ListChecks& checks, System& system,
                                Crypto& crypto) {
  if (!system.FileExists(checks.listPath) || system.FileExists(checks.statePath)) return;
  const auto list = system.ReadFile(checks.listPath);
  if (!list) return;
  const auto signatureFile = system.ReadFile(checks.listPath + kSignatureSuffix);
  std::optional<std::string> signedBytes = SignedBeforeWriteBack(crypto, checks.keys, *list, signatureFile);
  if (!signedBytes && CheckListSignature(crypto, checks.keys, *list, signatureFile) == ListTrust::Signed)
    signedBytes = *list;
  if (!signedBytes) {
    Log("release state: none, and the installed list is not signed with a built-in key; no floor");
    return;
  }
  const std::optional<ReleaseInfo> installed = ParseUpdateList(*signedBytes).release;
  if (!installed || installed->product != settings.Product) {
    Log("release state: none, and the installed list names no release of this product; no floor");
    return;
  }
  const ReleaseState seeded{{installed->product, {installed->serial, Sha256Of(crypto, *signedBytes)}}};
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
  const std::string& listPath = checks.listPath;
  if (checks.keyBuiltIn) SeedStateFromInstalledList(settings, checks, system, crypto);
  if (system.FileExists(listPath)) system.DeleteFile(listPath);
  if (!checks.keyBuiltIn) {
    fetcher.DownloadFile(settings.UpdateListURL, listPath, BodyLimit::AtMost(kListCapBytes));
    return std::nullopt;
  }
  std::optional<UpdateList> list;
  try {
    list = ParseUpdateList(FetchSignedList(settings, listPath, system, window, fetcher, crypto, checks.keys));
    AcceptRelease(settings.Product, list->release, list->bytes, checks.statePath, system, window, crypto);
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
  window.ShowMessage(Text(TextId::MissingListBefore) + state.AppDir + kUpdateFileName +
                     Text(TextId::MissingListAfter));
  system.OpenPage(settings.HomePageURL, PageOwner::MainWindow);
  window.RequestEnd();
}

// The list already in the program folder, checked when a key is built in.
UpdateList ReadPresentList(const Settings& settings, const ListChecks& checks, System& system, Window& window,
                           Crypto& crypto) {
  UpdateList list = ParseUpdateList(system.ReadFile(checks.listPath).value_or(std::string()));
  if (checks.keyBuiltIn) {
    AcceptRelease(settings.Product, list.release,
                  CheckPresentList(checks.listPath, list.bytes, system, window, crypto, checks.keys),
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
                FileFetcher& fetcher, Crypto& crypto) {
  try {
    if (!PrepareFolders(state, system, window)) return;
    const std::string newOk = ReadControlFile(state, system);

    const ListChecks checks{state.AppDir + kUpdateFileName, state.UpdateDir + kReleaseStateFileName,
                            !settings.PublicKeys.empty(), ParsedKeys(settings.PublicKeys)};
    std::optional<UpdateList> list;  // read once, from the verified bytes
    if (NewOkAsksForFetch(newOk)) {
      list = FetchList(settings, checks, system, window, fetcher, crypto);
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
