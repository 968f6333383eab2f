// update-pack's command line, the same in both tools: keygen, make, check and try, with -v and -q before
// the command.
#pragma once

#include <string>
#include <vector>

#include "pack_common.h"

namespace updater::pack {

// The arguments after the program's name, in UTF-8; the process's exit code.
int RunPack(PackPorts ports, std::vector<std::string> args);

}  // namespace updater::pack
