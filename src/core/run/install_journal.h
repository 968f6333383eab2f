// The journaled install: the staged files replace their copies in the program folder all or none, and an
// install cut short by the process's death is put back at the next start.
//
// Before the first file is touched, a journal in the staging folder names every file and where its old copy
// is kept (beside it, so on the same volume). Each old file is moved aside before its new copy takes its
// place. A finished install marks the journal done, then removes the kept copies and the journal; a failed
// or interrupted one moves every kept copy back.
#pragma once

#include <string>
#include <vector>

#include "base/own_files.h"
#include "base/ports.h"
#include "release/update_list.h"

namespace updater {

struct InstallFolders {
  std::string appDir;     // ends with '\'
  std::string updateDir;  // ends with '\'
};

// Installs the named staged files (contained entries; duplicates, compared without ASCII case, once).
// Returns an empty string on success, else the message for the user: what failed and, when the folder could
// not be put back whole, which files were not restored.
std::string InstallJournaled(System& system, const InstallFolders& folders, const TextList& names);

struct RepairOutcome {
  bool found = false;                    // a journal of ours was there
  std::vector<std::string> notRestored;  // one line per file that could not be put back
};

// Finishes or puts back an install that a journal shows unfinished. A journal that is not ours, or names
// anything outside the two folders or reached through a junction or link, is left alone. Never throws a
// std::exception.
RepairOutcome RepairInterruptedInstall(System& system, const InstallFolders& folders);

// The error-box message for a repair that could not put everything back.
std::string RepairFailureText(const RepairOutcome& outcome);

}  // namespace updater
