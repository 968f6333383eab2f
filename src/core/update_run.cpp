#include "update_run.h"

#include <stdexcept>
#include <vector>

#include "errors.h"
#include "file_hashes.h"
#include "gbk.h"
#include "install_journal.h"
#include "texts.h"

namespace updater {
namespace {

// Splits a path at '\' and '/', never at a '\' that ends a double-byte character.
std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsGbkLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  parts.push_back(path.substr(start));
  return parts;
}

// A failure of the run that the user must see: shown in the download's error box form, then ends the run.
[[noreturn]] void ShowAndAbort(Window& window, const std::string& message) {
  window.MessageBox(DownloadErrorText(message), texts::kSystemPromptCaption, kBoxError);
  throw EAbort();
}

}  // namespace

bool ProcessNameMatches(std::string_view exeFile, std::string_view name) {
  const std::string upperName = AsciiUpper(name);
  return AsciiUpper(GbkFileNamePart(exeFile)) == upperName || AsciiUpper(exeFile) == upperName;
}

bool KillTargetProcess(RunSystem& runSystem, const std::string& name) {
  try {
    if (name.empty()) return false;
    runSystem.CloseWindowTitled(name, kCloseWindowTimeoutMs);
    for (const ProcessEntry& entry : runSystem.ProcessSnapshot()) {
      const std::string_view exe(entry.exeFile.c_str());  // up to the first NUL
      if (ProcessNameMatches(exe.substr(0, 260), name)) {
        runSystem.TerminateProcess(entry.id);
        return true;
      }
    }
    return false;
  } catch (...) {
    return false;
  }
}

bool IsContainedEntry(std::string_view entry) {
  if (!entry.empty() && (entry.front() == '\\' || entry.front() == '/')) return false;  // rooted or UNC
  if (entry.find(':') != std::string_view::npos) return false;                          // a drive or a stream
  for (const std::string_view part : PathParts(entry)) {
    if (part == "..") return false;
  }
  return true;
}

void UpdateRun::btn_UpdateClick() {
  try {
    KillTargetProcess(runSystem_, state_.RunFileName);
  } catch (...) {
  }
  try {
    window_.SetUpdateButtonEnabled(false);
    window_.SetCancelCaption(texts::kCancelCaption);
    runSystem_.StartWorker([this] { Execute(); });
    runSystem_.Sleep(1000);
  } catch (...) {
    // Without a worker the window stays in its running look; close box and tray still end the program.
  }
}

void UpdateRun::Execute() {
  try {
    DoUpdate();
  } catch (...) {
  }
}

void UpdateRun::DoUpdate() {
  bool completed = false;
  try {
    Body();
    completed = true;
  } catch (...) {
    // Shown already (EAbort), or a failure the run ends on without a box.
  }
  try {
    window_.SetCloseTimerEnabled(true);
    window_.SetUpdateButtonEnabled(true);
    window_.SetBarPosition(Bar::Cur, 0);
    window_.SetBarPosition(Bar::Whole, 0);
    if (completed) window_.Close();
  } catch (...) {
  }
}

void UpdateRun::Body() {
  const std::int32_t maximum = 2 * state_.UpdateFileCount + 2;
  window_.SetBarMax(Bar::Whole, maximum);
  window_.SetBarMin(Bar::Whole, 0);
  window_.SetBarStep(Bar::Whole, 1);

  window_.SetStatusText(texts::kPreparing);
  window_.StepBar(Bar::Whole);
  window_.Refresh();

  window_.SetStatusText(texts::kDownloading);
  window_.StepBar(Bar::Whole);
  window_.Refresh();

  if (!state_.UpdateFiles || !state_.DeleteFiles) throw std::logic_error("the file lists were never loaded");

  // The list comes from the network: nothing may reach outside the two folders.
  for (const std::string& name : *state_.UpdateFiles) {
    if (!IsContainedEntry(name)) {
      ShowAndAbort(window_, "The update list names a file outside the program folder: " + name);
    }
  }

  if (state_.ListSigned) {
    for (const std::string& name : *state_.UpdateFiles) {
      if (!state_.ListedFiles.count(name)) ShowAndAbort(window_, texts::kFileWithoutHash + name);
    }
  }

  unchanged_.clear();
  for (const std::string& name : *state_.UpdateFiles) {
    Fetch(name);
    window_.StepBar(Bar::Whole);
    window_.Refresh();
  }

  window_.SetStatusText(texts::kDownloaded);
  window_.SetBarPosition(Bar::Whole, maximum);
  window_.Refresh();

  Install();

  if (state_.AutoUpdateMode == 0) {
    window_.MessageBox(texts::kUpdated, texts::kSystemPromptCaption, kBoxInformation);
  }

  if (state_.NeedRunFlag) {
    if (IsContainedEntry(state_.RunFileName)) runSystem_.StartProgram(state_.AppDir + state_.RunFileName);
    try {
      WriteIniValue(system_, FolderOf(system_.ModuleFileName()) + kUpdateFileName, kSection, "NeedRun", "0");
    } catch (...) {
    }
  }

  for (const std::string& name : *state_.DeleteFiles) {
    if (IsContainedEntry(name)) system_.DeleteFile(state_.UpdateDir + name);
  }
}

// A file the list gives a hash for travels only when its installed copy differs, and arrives checked.
void UpdateRun::Fetch(const std::string& name) {
  const auto listed = state_.ListedFiles.find(name);
  if (listed == state_.ListedFiles.end()) {
    fetcher_.DownloadFile(state_.UpdateURL + name, state_.UpdateDir + name);
    return;
  }
  if (crypto_ != nullptr && FileMatches(system_, *crypto_, state_.AppDir + name, listed->second)) {
    unchanged_.insert(name);
    return;
  }
  fetcher_.DownloadListedFile(state_.UpdateURL + name, state_.UpdateDir + name, listed->second, name);
}

// Installs every staged file or none, journaled so that a death in the middle is undone at the next start.
// An end of the program asked for meanwhile waits for it (FinishBeforeEnd).
void UpdateRun::Install() {
  std::string failure;
  {
    const std::lock_guard lock(installLock_);
    if (ending_) throw EAbort();
    // Files whose installed copy already matches the list stay as they are.
    TextList changed;
    for (const std::string& name : *state_.UpdateFiles) {
      if (!unchanged_.count(name)) changed.push_back(name);
    }
    failure = InstallJournaled(system_, runSystem_, {state_.AppDir, state_.UpdateDir}, changed);
  }
  if (!failure.empty()) ShowAndAbort(window_, failure);
}

void UpdateRun::FinishBeforeEnd() {
  const std::lock_guard lock(installLock_);
  ending_ = true;
}

}  // namespace updater
