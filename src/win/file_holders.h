// Who holds a file open: the Restart Manager's answer, for messages that tell the user what to close.
#pragma once

#include <string>
#include <vector>

#include "win32.h"  // ahead of the Restart Manager's header, which needs its types

namespace updater::win {

// The processes that have the file open, each as "name (process N)" in GBK; empty when none is known or the
// Restart Manager is not there (it came with Windows Vista) or cannot tell.
std::vector<std::string> ProcessesHolding(const std::string& path);

// The text added to a failure about the file: " It is in use by: A.exe (process 12), B.exe (process 34)."
// or nothing when no holder is known.
std::string HoldersNote(const std::string& path);

}  // namespace updater::win
