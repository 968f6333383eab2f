// update-pack check: a published release fetched the way the updater will fetch it.
#pragma once

#include <string>
#include <vector>

#include "pack_common.h"

namespace updater::pack {

// check LIST_URL [--key PUBLIC_KEY]... [--root-key PUBLIC_KEY]... [--product ID] [--previous
// EARLIER_RELEASE_DIR]... [-x PROXY]: fetches the list, its signature and every file it names (and their
// variants) and reports each thing the updater would refuse or stumble on, and which key signed. 0 only when
// there is none.
int Check(PackPorts& ports, const std::vector<std::string>& args);

}  // namespace updater::pack
