// The start-up sequence that runs while the main window is created, before it is first shown.
#pragma once

#include <string>
#include <vector>

#include "base/ports.h"
#include "bytes/crypto.h"
#include "run/download.h"
#include "run/updater_state.h"

namespace updater {

struct Settings {
  std::string UpdateListURL;
  std::string HomePageURL;
  // The publisher's public keys (each PEM, or the base64 of its DER): a list signed with any one of them is
  // taken, and no other. None: lists are taken unsigned, in a build that asked for that on purpose.
  std::vector<std::string> PublicKeys;
  // The product id that a signed list's [Release] must name.
  std::string Product;
};

inline constexpr char kMutexName[] = ".Tarsel Browser 2008-2009.";

// Runs the whole start-up. Never throws: a failure ends start-up at the step where it happened. random
// draws the machine's rollout bucket, once.
void RunStartup(const Settings& settings, UpdaterState& state, System& system, Window& window,
                FileFetcher& fetcher, Crypto& crypto, Random& random);

// Shows the list's title and the version line. Never throws.
void ShowRunData(const UpdaterState& state, Window& window);

}  // namespace updater
