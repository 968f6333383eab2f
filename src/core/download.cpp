/*
 * Fetches one URL into a replacement for a local file and commits it only when nothing failed,
 * size and hash included for a listed file. Fetch does the work for the four public methods and
 * returns the failure's message, where an empty string means success. The Try methods hand that
 * message back; the other two pass it to ShowFailure, which ends in EAbort.
 */
#include "download.h"

#include "errors.h"
#include "support_log.h"
#include "texts.h"

namespace updater {

std::string DownloadErrorText(const std::string& failureMessage) {
  return std::string(texts::kDownloadErrorIntro) + "\r\r" + failureMessage;
}

void Downloader::DownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) {
  const std::string failure = Fetch(url, localPath, limit, nullptr, {});
  if (!failure.empty()) ShowFailure(failure);
}

std::string Downloader::TryDownloadFile(const std::string& url, const std::string& localPath,
                                        BodyLimit limit) {
  return Fetch(url, localPath, limit, nullptr, {});
}

void Downloader::DownloadListedFile(const std::string& url, const std::string& localPath,
                                    const ListedFile& expected, const std::string& name) {
  const std::string failure = Fetch(url, localPath, BodyLimit::Exactly(expected.size), &expected, name);
  if (!failure.empty()) ShowFailure(failure);
}

std::string Downloader::TryDownloadListedFile(const std::string& url, const std::string& localPath,
                                              const ListedFile& expected, const std::string& name) {
  return Fetch(url, localPath, BodyLimit::Exactly(expected.size), &expected, name);
}

std::string Downloader::Fetch(const std::string& url, const std::string& localPath, BodyLimit limit,
                              const ListedFile* expected, const std::string& name) {
  std::string failure;
  try {
    // Opened before the request, so a file that cannot be written costs no request.
    auto replacement = system_.BeginReplace(localPath);
    if (expected == nullptr) {
      client_.Get(url, *replacement, progress_, limit);
    } else {
      HashingSink hashed(*replacement, crypto_);
      client_.Get(url, hashed, progress_, limit);
      // A mismatch is no exception: it only fills the message, which is enough to keep the commit
      // below from running.
      if (!hashed.Matches(*expected)) failure = texts::kFileAltered + name;
    }
    // An exception from Get jumps past this line, so a partial body is not committed. Commit stays
    // inside the try so that its own failure also becomes a message.
    if (failure.empty()) replacement->Commit();
  } catch (const BodyLimitExceeded& error) {
    // A listed file of another size is the same fault as one of another hash: the user reads it so.
    failure = expected == nullptr ? std::string(error.what()) : texts::kFileAltered + name;
    // The message for the user names only the file, so the size detail goes to the log.
    if (expected != nullptr) Log(std::string("download ") + url + ": " + error.what());
  } catch (const std::exception& error) {
    failure = error.what();
    // Callers take an empty message for success, so an exception without a text must get one here.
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
