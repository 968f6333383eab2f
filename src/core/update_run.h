// The update run: stopping the host program, fetching every listed file, installing them all or none,
// restarting the host program, and ending the program.
#pragma once

#include <set>
#include <mutex>
#include <string>
#include <string_view>

#include "crypto.h"
#include "download.h"
#include "ports.h"
#include "update_files.h"

namespace updater {

// How long the host program's window may take to handle its close message.
inline constexpr int kCloseWindowTimeoutMs = 5000;

// True when a process's executable name (a file name or a path) names the program: its file-name part, or
// the whole of it, equal to name in ASCII-insensitive comparison.
bool ProcessNameMatches(std::string_view exeFile, std::string_view name);

// Closes the window titled name, then terminates the first process of that name. True when one matched.
bool KillTargetProcess(RunSystem& runSystem, const std::string& name);

// True when a list entry stays inside the folder it is joined to: not absolute, no drive, no UNC path, no
// ".." part.
bool IsContainedEntry(std::string_view entry);

class UpdateRun {
 public:
  // With crypto, the list's hashes are checked and installed copies that already match are kept.
  UpdateRun(const UpdaterState& state, System& system, RunSystem& runSystem, Window& window,
            FileFetcher& fetcher, Crypto* crypto = nullptr)
      : state_(state),
        system_(system),
        runSystem_(runSystem),
        window_(window),
        fetcher_(fetcher),
        crypto_(crypto) {}

  void btn_UpdateClick();  // UI thread
  void Execute();          // the worker thread's body
  void DoUpdate();         // worker thread

  // Before the program ends (any thread but the worker): waits until an install under way has finished or
  // been put back, and keeps any later one from starting.
  void FinishBeforeEnd();

 private:
  void Body();
  void Install();
  void Fetch(const std::string& name);

  const UpdaterState& state_;
  System& system_;
  RunSystem& runSystem_;
  Window& window_;
  FileFetcher& fetcher_;
  Crypto* crypto_;
  std::set<std::string> unchanged_;  // installed copies that already have the listed size and hash
  std::mutex installLock_;
  bool ending_ = false;
};

}  // namespace updater
