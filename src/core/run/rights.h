// The rights the updater runs with on Windows. Its manifest asks for the user's own rights (asInvoker), so no
// installer heuristic elevates it. A program folder the user can write is updated with those rights, without
// a prompt. One that only administrators can write is handed to an elevated copy of the updater (one prompt
// of the system), which takes the single-instance role while this one ends. The host program is never started
// with administrator rights: an elevated updater starts it through the user's desktop shell, with the rights
// of the user logged on, or not at all.
#pragma once

#include <string>

#include "base/ports.h"

namespace updater {

enum class RightsStep { Continue, EndForElevatedCopy };

// Before start-up: whether this process goes on or ends because an elevated copy takes over. An elevated
// process never asks again, and a declined prompt goes on with the user's rights (the install then names
// the file it could not replace).
RightsStep SettleRights(Rights& rights, const std::string& appDir);

// Starts the host program with the rights of the user who started the updater.
void StartWithUserRights(Rights& rights, const std::string& path);

}  // namespace updater
