#include "run/rights.h"

#include "base/support_log.h"

namespace updater {

RightsStep SettleRights(Rights& rights, const std::string& appDir) {
  if (rights.CanWriteFolder(appDir)) return RightsStep::Continue;
  if (rights.Elevated()) {
    Log("rights: the program folder cannot be written even with administrator rights");
    return RightsStep::Continue;
  }
  if (rights.StartElevatedCopy()) {
    Log("rights: the program folder needs administrator rights; an elevated copy takes over");
    return RightsStep::EndForElevatedCopy;
  }
  Log("rights: administrator rights were not given; going on with the user's");
  return RightsStep::Continue;
}

void StartWithUserRights(Rights& rights, const std::string& path) {
  if (!rights.Elevated()) {
    rights.StartAsThisProcess(path);
  } else if (rights.StartThroughUserShell(path)) {
    Log("rights: " + path + " started through the user's desktop shell");
  } else {
    Log("rights: " + path + " not started: without a desktop shell it would run as administrator");
  }
}

}  // namespace updater
