// The host program: recognising its process, and ending it, or waiting for its end, before its files are
// replaced.
#pragma once

#include <string>
#include <string_view>

#include "base/ports.h"

namespace updater {

// How long the host program's window may take to handle its close message.
inline constexpr int kCloseWindowTimeoutMs = 5000;
// How long its process may take to be gone once ended; until then it may hold the files about to be replaced.
inline constexpr int kHostEndTimeoutMs = 5000;

// True when a process's executable name (a file name or a path) names the program: its file-name part, or
// the whole of it, equal to name in ASCII-insensitive comparison.
bool ProcessNameMatches(std::string_view exeFile, std::string_view name);

// What stopping the host program came to.
enum class HostStop {
  NotRunning,    // no process of its name
  Closed,        // asked through its window, it was gone before it was to be terminated
  Terminated,    // terminated, and gone within the wait
  StillRunning,  // not ended within the wait: it may still hold its files
};

// Closes the window titled name, then terminates the first process of that name.
HostStop StopHostProgram(RunSystem& runSystem, const std::string& name);

// Waits, without a time limit, until no process of that name is left (at once when none runs).
void WaitForHostProgramToEnd(RunSystem& runSystem, const std::string& name);

// The outcome as the support log names it, e.g. "Host.exe terminated".
std::string HostStopText(HostStop stop, const std::string& name);

}  // namespace updater
