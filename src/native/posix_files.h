// Files over POSIX: a file replaced whole (the new content goes into a temporary file beside the target and
// is renamed over it on Commit), the same through a partial file that outlives it, and a file read piece by
// piece.
#pragma once

#include <memory>
#include <string>

#include "base/ports.h"

namespace updater {

// Throws SystemError naming the path and the system's reason.
std::unique_ptr<FileReplacement> BeginPosixReplace(const std::string& path);

// The same with the new content in partialPath, opened as it is and written at its end; it stays when the
// replacement is destroyed without Commit. Throws SystemError naming the path and the system's reason.
std::unique_ptr<ResumableReplacement> BeginPosixResumableReplace(const std::string& path,
                                                                 const std::string& partialPath);

// Nothing when the file cannot be opened.
std::unique_ptr<FileReader> OpenPosixForReading(const std::string& path);

}  // namespace updater
