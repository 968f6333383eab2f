// Files over POSIX: a file replaced whole (the new content goes into a temporary file beside the target and
// is renamed over it on Commit), and a file read piece by piece.
#pragma once

#include <memory>
#include <string>

#include "ports.h"

namespace updater {

// Throws SystemError naming the path and the system's reason.
std::unique_ptr<FileReplacement> BeginPosixReplace(const std::string& path);

// Nothing when the file cannot be opened.
std::unique_ptr<FileReader> OpenPosixForReading(const std::string& path);

}  // namespace updater
