// The Rights port over the process token, and the start of this program's install step through the shell's
// "runas".
#pragma once

#include <string>

#include "run/rights.h"
#include "win32.h"

namespace updater::win {

class Win32Rights final : public Rights {
 public:
  bool Elevated() override;
  bool CanWriteFolder(const std::string& folder) override;
};

// Starts this program with administrator rights and these arguments (the system asks the user first) and
// waits for its end, at most timeoutMs.
ElevatedStepEnd RunElevatedCopy(const std::string& arguments, int timeoutMs);

}  // namespace updater::win
