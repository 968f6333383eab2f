/*
 * Joins failure messages to the download intro and shows them; ShowFailureAndAbort throws only
 * after the box has closed.
 */
#include "run/failure_box.h"

#include "base/catalogue.h"
#include "base/errors.h"

namespace updater {

std::string DownloadErrorText(const std::string& failureMessage) {
  return Text(TextId::ErrorIntro) + std::string("\r\r") + failureMessage;
}

void ShowFailureBox(Window& window, const std::string& message) {
  // The message is put into the chosen language first, because DownloadErrorText adds it
  // unchanged.
  window.ShowBox(DownloadErrorText(InChosenLanguage(message)), Text(TextId::BoxCaption), BoxIcon::Error);
}

void ShowFailureAndAbort(Window& window, const std::string& message) {
  ShowFailureBox(window, message);
  throw EAbort();
}

void ShowUpToDateBox(Window& window) {
  window.ShowBox(Text(TextId::AlreadyUpToDate), Text(TextId::BoxCaption), BoxIcon::Information);
}

}  // namespace updater
