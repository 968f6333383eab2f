// The Rights port over the process token, the shell's "runas" and the desktop shell's own ShellExecute.
#pragma once

#include "run/rights.h"
#include "win32.h"

namespace updater::win {

class Win32Rights final : public Rights {
 public:
  bool Elevated() override;
  bool CanWriteFolder(const std::string& folder) override;
  bool StartElevatedCopy() override;
  void StartAsThisProcess(const std::string& path) override;
  bool StartThroughUserShell(const std::string& path) override;
};

}  // namespace updater::win
