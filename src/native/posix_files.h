// A file replaced whole over POSIX: the new content goes into a temporary file beside the target and is
// renamed over it on Commit.
#pragma once

#include <memory>
#include <string>

#include "ports.h"

namespace updater {

// Throws SystemError naming the path and the system's reason.
std::unique_ptr<FileReplacement> BeginPosixReplace(const std::string& path);

}  // namespace updater
