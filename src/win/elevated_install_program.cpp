/*
 * Runs the install step over the real system: it makes the administrators' folder beside the
 * program if it is missing, opens the log there and returns what RunElevatedInstall returns.
 */
#include "elevated_install_program.h"

#include "base/own_files.h"
#include "base/support_log.h"
#include "program.h"
#include "release/paths.h"
#include "run/elevated_install.h"
#include "wide_text.h"
#include "win32_run_system.h"
#include "win32_system.h"

namespace updater::win {

int RunElevatedInstallProgram(const Settings& settings, bool needRunWriteBack) {
  Win32System system;
  const std::string adminDir = FolderOf(system.ModuleFileName()) + kAdminFolderName + "\\";
  try {
    // Done ahead of the log, whose file lies in this folder.
    if (!system.DirectoryExists(adminDir)) system.CreateDirectory(adminDir);
  } catch (...) {
    // The step itself tries again and reports it.
  }
  SupportLogFile logFile(system, adminDir + kLogFileName, LogStamp, GbkToUtf8);
  const LogScope logScope(logFile);
  Win32RunSystem runSystem;
  const auto crypto = NewSystemCrypto();
  return RunElevatedInstall(settings, needRunWriteBack, system, runSystem, *crypto);
}

}  // namespace updater::win
