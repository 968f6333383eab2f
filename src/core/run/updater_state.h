// What start-up learns for the run and the window: the two folders, the control values and the update list.
// Written on the UI thread during start-up only, read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "release/update_list.h"

namespace updater {

struct UpdaterState {
  std::string AppDir;     // the program folder, ending in '\'
  std::string UpdateDir;  // the staging folder, ending in '\'
  std::string CurrentVerText;
  std::int32_t AutoUpdateMode = 0;
  bool NeedRunFlag = false;
  // Fetch at once, hidden in the tray; install once the host program has ended by itself; no restart.
  bool ApplyOnExit = false;
  // Decided before start-up: the program folder takes the install only from the install step with
  // administrator rights, so a fetched list waits in the staging folder and this process writes nothing in
  // the program folder.
  bool InstallElevated = false;
  std::optional<UpdateList> List;  // absent until start-up has read one
  bool ListSigned = false;         // verified with the built-in key: then every listed file needs its hash
  std::string Channel;             // the control file's Channel: empty for the default channel

  // A run the user started and watches ends with a box; an automatic one (AutoUpdate, ApplyOnExit) only logs.
  bool UserWatches() const { return AutoUpdateMode == 0 && !ApplyOnExit; }
};

}  // namespace updater
