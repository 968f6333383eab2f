// The host program: recognising its process and ending it before its files are replaced.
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

// Closes the window titled name, then terminates the first process of that name. True when one matched.
bool StopHostProgram(RunSystem& runSystem, const std::string& name);

}  // namespace updater
