// The rights the updater runs with on Windows. Its manifest asks for the user's own rights (asInvoker), so no
// installer heuristic elevates it. A program folder the user can write is updated with those rights, without
// a prompt. One that only administrators can write is handed to an elevated copy of the updater (one prompt
// of the system), which takes the single-instance role while this one ends. The host program is never started
// with administrator rights: an elevated updater starts it through the user's desktop shell, with the rights
// of the user logged on, or not at all.
#pragma once

#include <string>

namespace updater {

class Rights {
 public:
  virtual ~Rights() = default;
  // True when this process runs with an administrator's full rights.
  virtual bool Elevated() = 0;
  // True when this process can create a file in the folder (and so replace the files in it).
  virtual bool CanWriteFolder(const std::string& folder) = 0;
  // Starts this program again with administrator rights; the system asks the user first. False when the
  // user declined or it could not be started.
  virtual bool StartElevatedCopy() = 0;
  // The shell's "open" of a program with this process's rights. Failures are ignored.
  virtual void StartAsThisProcess(const std::string& path) = 0;
  // The shell's "open" of a program by the user's desktop shell, so that it runs with the rights of the
  // user logged on; false when there is no desktop shell to ask.
  virtual bool StartThroughUserShell(const std::string& path) = 0;
};

enum class RightsStep { Continue, EndForElevatedCopy };

// Before start-up: whether this process goes on or ends because an elevated copy takes over. An elevated
// process never asks again, and a declined prompt goes on with the user's rights (the install then names
// the file it could not replace).
RightsStep SettleRights(Rights& rights, const std::string& appDir);

// Starts the host program with the rights of the user who started the updater.
void StartWithUserRights(Rights& rights, const std::string& path);

}  // namespace updater
