// The rights the updater runs with on Windows. Its manifest asks for the user's own rights (asInvoker), and
// everything but the install runs with them: fetching, parsing, downloading and every check. A program
// folder the user can write is also installed with those rights, in this process. One that only
// administrators can write is installed by an install step of this program started with administrator
// rights (one prompt of the system, after the download), which trusts nothing the user could have written.
// The host program is always started again by the process the user started, with that process's rights.
#pragma once

#include <string>

#include "base/ports.h"

namespace updater {

// True when the install needs the install step with administrator rights: this process cannot write the
// program folder and is not an administrator's already (then no more rights can be had, and the install
// names the file it could not replace).
bool InstallNeedsElevation(Rights& rights, const std::string& appDir);

}  // namespace updater
