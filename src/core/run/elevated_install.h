// The install step with administrator rights: what a program folder that only administrators can write gets
// its release from. The updater that fetched and checked the release runs with the user's rights; this step,
// a second start of the same program, trusts nothing of what that user could have written in the staging
// folder. It checks the list's signature again from the bytes it reads itself, against a release state kept
// where only administrators write; it copies each staged file into that folder and installs only a copy
// whose hash it has checked there; its journal lies there too; it opens no page and starts no program.
#pragma once

#include <cstddef>
#include <string>

#include "base/ports.h"
#include "bytes/crypto.h"
#include "run/startup.h"

namespace updater {

// The step's command line: this argument, then kNeedRunArgument when the list is to be written back with
// NeedRun=0 (the updater that asked starts the host program again).
inline constexpr char kElevatedInstallArgument[] = "--elevated-install";
inline constexpr char kNeedRunArgument[] = "--need-run";
// A result file longer than this is not the step's: the updater that reads it shows a plain message instead.
inline constexpr std::size_t kMaxInstallResultBytes = 16 * 1024;

std::string ElevatedInstallArguments(bool needRunWriteBack);

// The step's whole work. Returns the process's exit code: 0 once the release is installed; otherwise 1, and
// the message for the user is in the result file of the administrators' folder. Never throws.
int RunElevatedInstall(const Settings& settings, bool needRunWriteBack, System& system, RunSystem& runSystem,
                       Crypto& crypto);

}  // namespace updater
