// update-pack try: a dry run of a release with the maker's own Update.exe, before users get it.
#pragma once

#include <string>
#include <vector>

#include "pack_common.h"

namespace updater::pack {

// try OLD_RELEASE_DIR --updater UPDATE_EXE [--timeout SECONDS] [--channel NAME] [--bucket N]: lays out a
// temporary program folder holding the old release and the updater (following that channel, starting with
// that rollout bucket), asks it (by its control file) for a fetch and an automatic run without restarting
// the host, runs it and reports what it did. 0 only when the folder ends as the new release, or when the run
// found nothing to take (outside the rollout) and said so.
int Try(PackPorts& ports, const std::vector<std::string>& args);

}  // namespace updater::pack
