#include "download.h"

#include "errors.h"
#include "support_log.h"
#include "texts.h"

namespace updater {

std::string DownloadErrorText(const std::string& failureMessage) {
  return std::string(texts::kDownloadErrorIntro) + "\r\r" + failureMessage;
}

void Downloader::DownloadFile(const std::string& url, const std::string& localPath) {
  const std::string failure = Fetch(url, localPath, nullptr, {});
  if (!failure.empty()) ShowFailure(failure);
}

std::string Downloader::TryDownloadFile(const std::string& url, const std::string& localPath) {
  return Fetch(url, localPath, nullptr, {});
}

void Downloader::DownloadListedFile(const std::string& url, const std::string& localPath,
                                    const ListedFile& expected, const std::string& name) {
  const std::string failure = Fetch(url, localPath, &expected, name);
  if (!failure.empty()) ShowFailure(failure);
}

std::string Downloader::Fetch(const std::string& url, const std::string& localPath,
                              const ListedFile* expected, const std::string& name) {
  std::string failure;
  try {
    // Opened before the request, so a file that cannot be written costs no request.
    auto replacement = system_.BeginReplace(localPath);
    if (expected == nullptr) {
      client_.Get(url, *replacement, progress_);
    } else {
      HashingSink hashed(*replacement, crypto_);
      client_.Get(url, hashed, progress_);
      if (!hashed.Matches(*expected)) failure = texts::kFileAltered + name;
    }
    if (failure.empty()) replacement->Commit();
  } catch (const std::exception& error) {
    failure = error.what();
    if (failure.empty()) failure = "Unknown error";
  }
  Log("download " + url + (failure.empty() ? ": done" : ": failed: " + failure));
  return failure;
}

void Downloader::ShowFailure(const std::string& failure) {
  window_.MessageBox(DownloadErrorText(failure), texts::kSystemPromptCaption, kBoxError);
  throw EAbort();
}

}  // namespace updater
