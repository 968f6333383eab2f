// The update run's reach into Windows: the host program's window and process, the worker thread, the install
// step with administrator rights.
#pragma once

#include "base/ports.h"
#include "win32.h"  // before the shell and tool-help headers of the implementation

namespace updater::win {

class Win32RunSystem final : public RunSystem {
 public:
  bool CloseWindowTitled(const std::string& title, int timeoutMs) override;
  std::vector<ProcessEntry> ProcessSnapshot() override;
  ProcessEnd TerminateProcess(std::uint32_t processId, int timeoutMs) override;
  void WaitForProcessEnd(std::uint32_t processId) override;
  void StartProgram(const std::string& path) override;
  void StartWorker(std::function<void()> body) override;
  ElevatedStepEnd RunElevatedInstallStep(const std::string& arguments) override;
};

// How long the install step may take from the prompt to its end: copying, checking and installing a release.
inline constexpr int kElevatedStepLimitMs = 30 * 60 * 1000;

}  // namespace updater::win
