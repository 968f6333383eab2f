// The host program, the worker thread and the shell's start of a program, as the core's tests see them.
// Every step is logged into the FakeSystem's log, so that its order against the file changes shows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/ports.h"
#include "support/fake_system.h"

namespace updater::testing {

class FakeRunSystem : public RunSystem {
 public:
  explicit FakeRunSystem(FakeSystem& files) : files_(files) {}

  std::vector<std::string> windowsClosed;
  std::vector<ProcessEntry> processes;
  std::vector<std::uint32_t> terminated;
  bool windowFound = true;                         // what CloseWindowTitled answers
  ProcessEnd processEnd = ProcessEnd::Terminated;  // what TerminateProcess answers
  std::vector<std::string> started;
  std::function<void()> worker;  // the body StartWorker was given, when runWorkerAtOnce is false
  bool runWorkerAtOnce = false;
  bool failWorker = false;
  std::function<void()> onCloseWindow;  // called as the window is asked to close

  bool CloseWindowTitled(const std::string& title, int timeoutMs) override;
  std::vector<ProcessEntry> ProcessSnapshot() override { return processes; }
  ProcessEnd TerminateProcess(std::uint32_t processId, int timeoutMs) override;
  // The process ends (it leaves processes) after onWaitForEnd, if set, has run.
  void WaitForProcessEnd(std::uint32_t processId) override;
  std::function<void()> onWaitForEnd;
  void StartProgram(const std::string& path) override;
  void StartWorker(std::function<void()> body) override;
  // Logs "ElevatedStep ARGUMENTS", runs onElevatedStep (the step's own work, when a test gives it), then
  // answers elevatedStepEnd.
  ElevatedStepEnd RunElevatedInstallStep(const std::string& arguments) override;
  ElevatedStepEnd elevatedStepEnd = ElevatedStepEnd::Installed;
  std::function<void()> onElevatedStep;

 private:
  FakeSystem& files_;
};

}  // namespace updater::testing
