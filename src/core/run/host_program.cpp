#include "run/host_program.h"

#include <cstdint>
#include <optional>

#include "base/ascii.h"
#include "release/paths.h"

namespace updater {

bool ProcessNameMatches(std::string_view exeFile, std::string_view name) {
  const std::string upperName = AsciiUpper(name);
  return AsciiUpper(FileNamePart(exeFile)) == upperName || AsciiUpper(exeFile) == upperName;
}

namespace {

// The id of the first running process of that name.
std::optional<std::uint32_t> FirstProcessNamed(RunSystem& runSystem, const std::string& name) {
  for (const ProcessEntry& entry : runSystem.ProcessSnapshot()) {
    const std::string_view exe(entry.exeFile.c_str());  // up to the first NUL
    if (ProcessNameMatches(exe, name)) return entry.id;
  }
  return std::nullopt;
}

}  // namespace

HostStop StopHostProgram(RunSystem& runSystem, const std::string& name) {
  if (name.empty()) return HostStop::NotRunning;
  const bool asked = runSystem.CloseWindowTitled(name, kCloseWindowTimeoutMs);
  if (const auto process = FirstProcessNamed(runSystem, name)) {
    const ProcessEnd end = runSystem.TerminateProcess(*process, kHostEndTimeoutMs);
    // Gone before it could be terminated: ended on its window's close, when it had one to close.
    if (end == ProcessEnd::Gone) return asked ? HostStop::Closed : HostStop::NotRunning;
    return end == ProcessEnd::Terminated ? HostStop::Terminated : HostStop::StillRunning;
  }
  // A window of its title took the close and no process of its name is left: it ended on the close (the
  // close waits for the window to handle it, and a host that ends at once is gone by now).
  return asked ? HostStop::Closed : HostStop::NotRunning;
}

void WaitForHostProgramToEnd(RunSystem& runSystem, const std::string& name) {
  if (name.empty()) return;
  while (const auto process = FirstProcessNamed(runSystem, name)) runSystem.WaitForProcessEnd(*process);
}

std::string HostStopText(HostStop stop, const std::string& name) {
  switch (stop) {
    case HostStop::NotRunning:
      return "not running";
    case HostStop::Closed:
      return name + " closed through its window";
    case HostStop::Terminated:
      return name + " terminated";
    case HostStop::StillRunning:
      return name + " still running, not ended within " + std::to_string(kHostEndTimeoutMs) + " ms";
  }
  return "in an unknown state";
}

}  // namespace updater
