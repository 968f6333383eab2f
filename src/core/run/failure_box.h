// The error box of a failure the user must see: a failed download, a refused list, a run that cannot go on;
// and the plain box of a machine that has nothing to update.
#pragma once

#include <string>

#include "base/ports.h"

namespace updater {

// The error box text for a failure message: the download's intro, then the message, both in the chosen
// language.
std::string DownloadErrorText(const std::string& failureMessage);

// Shows the failure, as logged, in the error box in the chosen language and returns once the user has closed
// it.
void ShowFailureBox(Window& window, const std::string& message);

// Shows the failure in the error box, then ends what was under way by throwing EAbort: its callers end
// without a box of their own.
[[noreturn]] void ShowFailureAndAbort(Window& window, const std::string& message);

// The plain box that says the program is already up to date; returns once the user has closed it.
void ShowUpToDateBox(Window& window);

}  // namespace updater
