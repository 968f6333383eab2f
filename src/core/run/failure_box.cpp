#include "run/failure_box.h"

#include "base/errors.h"
#include "base/texts.h"

namespace updater {

std::string DownloadErrorText(const std::string& failureMessage) {
  return std::string(texts::kDownloadErrorIntro) + "\r\r" + failureMessage;
}

void ShowFailureBox(Window& window, const std::string& message) {
  window.ShowBox(DownloadErrorText(message), texts::kSystemPromptCaption, BoxIcon::Error);
}

void ShowFailureAndAbort(Window& window, const std::string& message) {
  ShowFailureBox(window, message);
  throw EAbort();
}

void ShowUpToDateBox(Window& window) {
  window.ShowBox(texts::kAlreadyUpToDate, texts::kSystemPromptCaption, BoxIcon::Information);
}

}  // namespace updater
