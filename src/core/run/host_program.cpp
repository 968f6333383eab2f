#include "run/host_program.h"

#include "base/ascii.h"
#include "release/paths.h"

namespace updater {

bool ProcessNameMatches(std::string_view exeFile, std::string_view name) {
  const std::string upperName = AsciiUpper(name);
  return AsciiUpper(FileNamePart(exeFile)) == upperName || AsciiUpper(exeFile) == upperName;
}

bool StopHostProgram(RunSystem& runSystem, const std::string& name) {
  if (name.empty()) return false;
  runSystem.CloseWindowTitled(name, kCloseWindowTimeoutMs);
  for (const ProcessEntry& entry : runSystem.ProcessSnapshot()) {
    const std::string_view exe(entry.exeFile.c_str());  // up to the first NUL
    if (ProcessNameMatches(exe.substr(0, 260), name)) {
      runSystem.TerminateProcess(entry.id, kHostEndTimeoutMs);
      return true;
    }
  }
  return false;
}

}  // namespace updater
