/*
 * Takes the updater from process start to a window ready for an update run. FormCreate sets the
 * order: folders, repair of an interrupted install, control values, fetching and checking the
 * update list, then the file lists. The steps hand results on through UpdaterState, so AppDir,
 * UpdateDir and CurrentVerText must be set before the steps that read them. With a public key
 * configured, a list is loaded only after its check; a refusal throws EAbort, which FormCreate
 * catches as the end of start-up.
 */
#include "startup.h"

#include "errors.h"
#include "file_hashes.h"
#include "ini.h"
#include "list_signature.h"
#include "install_journal.h"
#include "texts.h"

namespace updater {
namespace {

// Fills the template's two %S marks in order, old version first. Both must be present: replace
// throws std::out_of_range for a mark that was not found, and LoadRunData catches it.
std::string FormatVersionLine(const std::string& oldVersion, const std::string& newVersion) {
  std::string line = texts::kVersionLineFormat;
  const std::string placeholder = "%S";
  const std::size_t first = line.find(placeholder);
  line.replace(first, placeholder.size(), oldVersion);
  // The search resumes behind the inserted text, so a %S inside oldVersion is not filled. With the
  // first mark at 8 and "1.2" inserted, it starts at 11.
  const std::size_t second = line.find(placeholder, first + oldVersion.size());
  line.replace(second, placeholder.size(), newVersion);
  return line;
}

// The control values, read in their order from the control file.
struct ControlValues {
  std::string NewOK;
  std::string CurrentVer;
  std::string AutoUpdate;
  std::string NeedRun;
};

// A missing file yields four empty values, which FormCreate takes as: fetch a list, automatic mode
// 0, NeedRunFlag left as it was.
ControlValues ReadControlFile(System& system, const std::string& path) {
  const auto bytes = system.ReadFile(path);
  if (!bytes) return {};
  return {IniRead(*bytes, kSection, "NewOK"), IniRead(*bytes, kSection, "CurrentVer"),
          IniRead(*bytes, kSection, "AutoUpdate"), IniRead(*bytes, kSection, "NeedRun")};
}

constexpr int kShowCommandShow = 5;  // SW_SHOW

// A list that the built-in key refuses: shown like a failed download, and start-up ends as after one.
[[noreturn]] void RefuseList(Window& window, const std::string& message) {
  window.MessageBox(DownloadErrorText(message), texts::kSystemPromptCaption, kBoxError);
  throw EAbort();
}

// Returns only for a list that is Signed. A missing crypto or a key that did not parse counts as a
// bad signature, so a configured key never falls back to taking a list unchecked.
void CheckList(Crypto* crypto, const std::optional<P256PublicKey>& key, const std::string& list,
               const std::optional<std::string>& signatureFile, Window& window) {
  const ListTrust trust = crypto != nullptr && key ? CheckListSignature(*crypto, *key, list, signatureFile)
                                                   : ListTrust::BadSignature;
  if (trust == ListTrust::Unsigned) RefuseList(window, texts::kListUnsigned);
  if (trust != ListTrust::Signed) RefuseList(window, texts::kListBadSignature);
}

// Fetches the list and its signature beside the place of the list, and lets the list take that place only
// once the signature holds.
void FetchSignedList(const Settings& settings, const std::string& listPath, System& system, Window& window,
                     FileFetcher& fetcher, Crypto* crypto, const std::optional<P256PublicKey>& key) {
  const std::string incoming = listPath + ".new~";
  const std::string signaturePath = listPath + kSignatureSuffix;
  // A signature left from an earlier list must not stand in for the new one when its download
  // fails.
  if (system.FileExists(signaturePath)) system.DeleteFile(signaturePath);
  fetcher.DownloadFile(settings.UpdateListURL, incoming);
  // The list is held in memory from here on, so the bytes that are checked are the very bytes
  // written to listPath below.
  const auto list = system.ReadFile(incoming);
  system.DeleteFile(incoming);
  if (!list) RefuseList(window, "Cannot read " + incoming);
  const std::string failure =
      fetcher.TryDownloadFile(settings.UpdateListURL + kSignatureSuffix, signaturePath);
  if (!failure.empty()) RefuseList(window, texts::kListUnsigned + std::string("\r\r") + failure);
  CheckList(crypto, key, *list, system.ReadFile(signaturePath), window);
  if (!system.WriteFile(listPath, *list)) RefuseList(window, "Cannot write " + listPath);
}

}  // namespace

void LoadRunData(UpdaterState& state, System& system, Window& window) {
  try {
    const std::string listPath = state.AppDir + kUpdateFileName;
    state.Title = ReadIniValue(system, listPath, kSection, "TitleStr");
    const std::string newVersion = ReadIniValue(system, listPath, kSection, "NewVer");
    ReadUpdateValue(system, kUpdateFileName, kSection, "URL", state.UpdateURL);
    ReadUpdateValue(system, kUpdateFileName, kSection, "RunFile", state.RunFileName);

    // Only the window gets the trimmed title; state.Title keeps the text as read. A title of
    // nothing but blanks leaves the window's titles alone.
    const std::string title = TrimControl(state.Title);
    if (!title.empty()) {
      window.SetApplicationTitle(title + texts::kTitleSuffix);
      window.SetCaption(window.ApplicationTitle());
    }
    window.SetVersionLine(FormatVersionLine(state.CurrentVerText, newVersion));
  } catch (...) {
    // Start-up goes on with the file lists.
  }
}

void FormCreate(const Settings& settings, UpdaterState& state, System& system, Window& window,
                FileFetcher& fetcher, Crypto* crypto) {
  try {
    state.AppDir = FolderOf(system.ModuleFileName());
    state.AutoUpdateMode = 0;

    if (!system.AcquireSingleInstance(kMutexName)) {
      window.RequestEnd();
      return;
    }

    state.UpdateDir = state.AppDir + kStagingFolderName;
    if (state.UpdateDir.back() != '\\') state.UpdateDir += '\\';

    // An install cut short by the process's death is put back before anything else touches the folders.
    if (const RepairOutcome repair = RepairInterruptedInstall(system, {state.AppDir, state.UpdateDir});
        !repair.notRestored.empty()) {
      window.MessageBox(DownloadErrorText(RepairFailureText(repair)), texts::kSystemPromptCaption, kBoxError);
      window.RequestEnd();
      return;
    }
    if (!system.DirectoryExists(state.UpdateDir)) system.CreateDirectory(state.UpdateDir);

    const ControlValues control = ReadControlFile(system, state.UpdateDir + kUpdateFileName);
    state.AutoUpdateMode = ConvertAutoUpdate(control.AutoUpdate);
    state.CurrentVerText = control.CurrentVer;
    if (NeedRunIsSet(control.NeedRun)) state.NeedRunFlag = true;

    const std::string listPath = state.AppDir + kUpdateFileName;
    // Decided by the setting, not by the parse result: a non-empty key that does not parse still
    // takes the checking path, where CheckList refuses the list.
    const bool keyBuiltIn = !settings.PublicKey.empty();
    const auto key = keyBuiltIn ? PublicKeyFromPem(settings.PublicKey) : std::nullopt;
    bool checked = false;
    if (NewOkAsksForFetch(control.NewOK)) {
      // The old list goes first, so that a failed fetch cannot end in loading outdated data.
      if (system.FileExists(listPath)) system.DeleteFile(listPath);
      if (keyBuiltIn) {
        FetchSignedList(settings, listPath, system, window, fetcher, crypto, key);
        checked = true;
      } else {
        fetcher.DownloadFile(settings.UpdateListURL, listPath);
      }
    }

    if (!system.FileExists(listPath)) {
      window.ShowMessage(std::string(texts::kMissingListBefore) + state.AppDir + kUpdateFileName +
                         texts::kMissingListAfter);
      system.ShellOpen(settings.HomePageURL, kShowCommandShow, true);
      window.RequestEnd();
      return;
    }

    if (keyBuiltIn && !checked) {
      // A list already present may carry the run's own write-back of NeedRun; the signature covers the rest.
      const std::string list = system.ReadFile(listPath).value_or(std::string());
      const auto signatureFile = system.ReadFile(listPath + kSignatureSuffix);
      const auto before = WithoutNeedRunWriteBack(list);
      // Two forms may pass: the list without its write-back, or the bytes as they stand. The
      // second covers a list published with a NeedRun=0 line of its own, whose stripped form would
      // not fit the signature. CheckList throws when neither holds.
      if (!before || crypto == nullptr || !key ||
          CheckListSignature(*crypto, *key, *before, signatureFile) != ListTrust::Signed) {
        CheckList(crypto, key, list, signatureFile, window);
      }
    }
    // With a key, this is reached only after a check has passed. UpdateRun::Body then demands a
    // hash for each file to update.
    state.ListSigned = keyBuiltIn;

    LoadRunData(state, system, window);
    // The order matters: LoadFileLists fills only lists that CreateFileLists has already made.
    CreateFileLists(state);
    LoadFileLists(system, state);
    LoadListedFiles(system, state);

    if (state.AutoUpdateMode != 0) {
      try {
        window.ClickUpdateButton();
      } catch (...) {
        // The click's own failures stay inside it.
      }
    }

    if (!state.NeedRunFlag) window.SetCaption(window.Caption() + texts::kNoRestartSuffix);
  } catch (...) {
    // Start-up ends at the step that failed; the window still shows.
  }
}

}  // namespace updater
