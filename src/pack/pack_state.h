// update-pack state: the release state a fresh install starts with, written from the release's signed list.
#pragma once

#include <string>
#include <vector>

#include "pack_common.h"

namespace updater::pack {

// state LIST -o STATE_FILE: the list that make wrote for the release being installed (its [Release] names
// the product and serial) becomes the Update\release.state an installer lays down beside it, so that the
// updater refuses older releases from its first run on.
int State(PackPorts& ports, const std::vector<std::string>& args);

}  // namespace updater::pack
