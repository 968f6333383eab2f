/*
 * Decides whether the install needs an elevated step, testing folder access first and the
 * process's own rights second.
 */
#include "run/rights.h"

#include "base/support_log.h"

namespace updater {

bool InstallNeedsElevation(Rights& rights, const std::string& appDir) {
  if (rights.CanWriteFolder(appDir)) return false;
  // So a false result does not prove the folder writable.
  if (rights.Elevated()) {
    Log("rights: the program folder cannot be written even with administrator rights");
    return false;
  }
  Log("rights: the program folder needs administrator rights; only the install will ask for them");
  return true;
}

}  // namespace updater
