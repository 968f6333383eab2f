/*
 * Stands in for processes, windows and the worker thread by recording each request and giving the
 * answer the test has set. Log entries are made before the callbacks run, so whatever a callback
 * logs comes after the step that caused it.
 */
#include "support/fake_run_system.h"

#include <stdexcept>

namespace updater::testing {

bool FakeRunSystem::CloseWindowTitled(const std::string& title, int) {
  windowsClosed.push_back(title);
  files_.log.push_back("CloseWindow " + title);
  if (onCloseWindow) onCloseWindow();
  // Read after the callback, which may therefore still change the answer.
  return windowFound;
}

ProcessEnd FakeRunSystem::TerminateProcess(std::uint32_t processId, int timeoutMs) {
  // Only recorded: the entry stays in processes, whatever processEnd says.
  terminated.push_back(processId);
  files_.log.push_back("Terminate " + std::to_string(processId) + " waiting " + std::to_string(timeoutMs) +
                       " ms");
  return processEnd;
}

void FakeRunSystem::WaitForProcessEnd(std::uint32_t processId) {
  files_.log.push_back("WaitForEnd " + std::to_string(processId));
  if (onWaitForEnd) onWaitForEnd();
  // Removed after the callback, so the callback still finds the process in the list.
  std::erase_if(processes, [&](const ProcessEntry& entry) { return entry.id == processId; });
}

void FakeRunSystem::StartProgram(const std::string& path) {
  started.push_back(path);
  files_.log.push_back("Start " + path);
}

ElevatedStepEnd FakeRunSystem::RunElevatedInstallStep(const std::string& arguments) {
  files_.log.push_back("ElevatedStep " + arguments);
  if (onElevatedStep) onElevatedStep();
  return elevatedStepEnd;
}

void FakeRunSystem::StartWorker(std::function<void()> body) {
  // Thrown before logging, so a failed start leaves no StartWorker entry.
  if (failWorker) throw std::runtime_error("no thread");
  files_.log.push_back("StartWorker");
  if (runWorkerAtOnce) {
    body();
  } else {
    worker = std::move(body);
  }
}

}  // namespace updater::testing
