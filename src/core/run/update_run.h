// The update run: fetching every listed file while the host program runs on, then stopping it (or, with
// ApplyOnExit, waiting for it to end by itself), installing the files all or none, restarting it, and ending
// the program.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "base/ports.h"
#include "bytes/crypto.h"
#include "run/download.h"
#include "run/updater_state.h"

namespace updater {

class UpdateRun {
 public:
  // The list's hashes are checked, and installed copies that already match are kept.
  UpdateRun(const UpdaterState& state, System& system, RunSystem& runSystem, Window& window,
            FileFetcher& fetcher, Crypto& crypto)
      : state_(state),
        system_(system),
        runSystem_(runSystem),
        window_(window),
        fetcher_(fetcher),
        crypto_(crypto) {}

  // On the UI thread, as the start button's click: gives the window its running look and hands the run to
  // the worker. Never throws.
  void Start();

  // From starting until the worker has finished (whether it succeeded or not).
  bool InProgress() const { return inProgress_.load(); }

  // On the UI thread, as the cancel button's click during a run: true while the run is still fetching, and
  // then no install starts and the program may end at once (what arrived stays for the next run to resume);
  // false once the install has begun, which is then carried to its end.
  bool Cancel();

  // Before the program ends (any thread but the worker): waits until an install under way has finished or
  // been put back, keeps any later one from starting, and deletes a fetched list that was not installed.
  void FinishBeforeEnd();

 private:
  void RunOnWorker();
  void FetchAndInstall();
  void Fetch(const std::string& name);
  void Install();
  void StopHostProgramForInstall();
  std::string InstallByElevatedStep();
  void PutFetchedListInPlace();
  void DeleteFetchedList();
  void WaitForHostToEnd();
  bool AlreadyUpToDate();
  bool UserWatches() const { return state_.UserWatches(); }

  const UpdaterState& state_;
  System& system_;
  RunSystem& runSystem_;
  Window& window_;
  FileFetcher& fetcher_;
  Crypto& crypto_;
  std::set<std::string> unchanged_;  // installed copies that already have the listed size and hash
  std::atomic<bool> inProgress_{false};
  std::mutex installLock_;
  bool ending_ = false;
  bool installing_ = false;
};

}  // namespace updater
