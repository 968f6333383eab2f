// The program as its install step with administrator rights: no window, no network, its log in the
// administrators' folder (a log in the staging folder could be a link the user planted).
#pragma once

#include "run/startup.h"

namespace updater::win {

// The step's whole run; returns the process's exit code.
int RunElevatedInstallProgram(const Settings& settings, bool needRunWriteBack);

}  // namespace updater::win
