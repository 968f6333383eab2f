// update-pack make: the update list of a release folder, its variants and its signature.
#pragma once

#include <string>
#include <vector>

#include "pack_common.h"

namespace updater::pack {

// make RELEASE_DIR -o LIST --title TEXT --version TEXT --url BASE_URL --run-file NAME --product ID [...]:
// hashes every file of the folder, writes the list (with [Release] and, given --previous or --compressed,
// [Variants] and the files they name) and, given --key, its signature. 0, or throws.
int Make(PackPorts& ports, const std::vector<std::string>& args);

}  // namespace updater::pack
