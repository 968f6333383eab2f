// The start-up sequence that runs while the main window is created, before it is first shown.
#pragma once

#include <string>

#include "crypto.h"
#include "download.h"
#include "ports.h"
#include "update_files.h"

namespace updater {

struct Settings {
  std::string UpdateListURL;
  std::string HomePageURL;
  // The publisher's public key (PEM, or the base64 of its DER); empty: lists are taken unsigned.
  std::string PublicKey;
};

inline constexpr char kMutexName[] = ".Tarsel Browser 2008-2009.";

// Runs the whole start-up. Never throws: a failure ends start-up at the step where it happened.
void FormCreate(const Settings& settings, UpdaterState& state, System& system, Window& window,
                FileFetcher& fetcher, Crypto* crypto = nullptr);

// Reads the run data of the update list into the state and the window. Never throws.
void LoadRunData(UpdaterState& state, System& system, Window& window);

}  // namespace updater
