// The update run's reach into Windows: the host program's window and process, the worker thread.
#pragma once

#include "base/ports.h"
#include "run/rights.h"
#include "win32.h"  // before the shell and tool-help headers of the implementation

namespace updater::win {

class Win32RunSystem final : public RunSystem {
 public:
  // rights starts the host program, with the rights of the user who started the updater.
  explicit Win32RunSystem(Rights& rights) : rights_(rights) {}

  bool CloseWindowTitled(const std::string& title, int timeoutMs) override;
  std::vector<ProcessEntry> ProcessSnapshot() override;
  ProcessEnd TerminateProcess(std::uint32_t processId, int timeoutMs) override;
  void WaitForProcessEnd(std::uint32_t processId) override;
  void StartProgram(const std::string& path) override;
  void StartWorker(std::function<void()> body) override;

 private:
  Rights& rights_;
};

}  // namespace updater::win
