#include "startup.h"

#include "errors.h"
#include "ini.h"
#include "install_journal.h"
#include "texts.h"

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

// The control values, read in their order from the control file.
struct ControlValues {
  std::string NewOK;
  std::string CurrentVer;
  std::string AutoUpdate;
  std::string NeedRun;
};

ControlValues ReadControlFile(System& system, const std::string& path) {
  const auto bytes = system.ReadFile(path);
  if (!bytes) return {};
  return {IniRead(*bytes, kSection, "NewOK"), IniRead(*bytes, kSection, "CurrentVer"),
          IniRead(*bytes, kSection, "AutoUpdate"), IniRead(*bytes, kSection, "NeedRun")};
}

constexpr int kShowCommandShow = 5;  // SW_SHOW

}  // namespace

void LoadRunData(UpdaterState& state, System& system, Window& window) {
  try {
    const std::string listPath = state.AppDir + kUpdateFileName;
    state.Title = ReadIniValue(system, listPath, kSection, "TitleStr");
    const std::string newVersion = ReadIniValue(system, listPath, kSection, "NewVer");
    ReadUpdateValue(system, kUpdateFileName, kSection, "URL", state.UpdateURL);
    ReadUpdateValue(system, kUpdateFileName, kSection, "RunFile", state.RunFileName);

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
                FileFetcher& fetcher) {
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
    if (NewOkAsksForFetch(control.NewOK)) {
      if (system.FileExists(listPath)) system.DeleteFile(listPath);
      fetcher.DownloadFile(settings.UpdateListURL, listPath);
    }

    if (!system.FileExists(listPath)) {
      window.ShowMessage(std::string(texts::kMissingListBefore) + state.AppDir + kUpdateFileName +
                         texts::kMissingListAfter);
      system.ShellOpen(settings.HomePageURL, kShowCommandShow, true);
      window.RequestEnd();
      return;
    }

    LoadRunData(state, system, window);
    CreateFileLists(state);
    LoadFileLists(system, state);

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
