#include "run/download.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "net/url.h"
#include "run/failure_box.h"

namespace updater {

std::string FailureAfterAttempts(const std::string& failure, int attempts) {
  if (attempts <= 1) return failure;
  return failure + "\r\r" + Reason(TextId::Attempts, {std::to_string(attempts)});
}

void Downloader::DownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) {
  const std::string failure = Fetch(url, localPath, limit, nullptr, {});
  if (!failure.empty()) ShowFailureAndAbort(window_, failure);
}

std::string Downloader::TryDownloadFile(const std::string& url, const std::string& localPath,
                                        BodyLimit limit) {
  return Fetch(url, localPath, limit, nullptr, {});
}

void Downloader::DownloadListedFile(const std::string& url, const std::string& localPath,
                                    const ListedFile& expected, const std::string& name) {
  const std::string failure = Fetch(url, localPath, BodyLimit::Exactly(expected.size), &expected, name);
  if (!failure.empty()) ShowFailureAndAbort(window_, failure);
}

std::string Downloader::TryDownloadListedFile(const std::string& url, const std::string& localPath,
                                              const ListedFile& expected, const std::string& name) {
  return Fetch(url, localPath, BodyLimit::Exactly(expected.size), &expected, name);
}

std::string Downloader::Fetch(const std::string& url, const std::string& localPath, BodyLimit limit,
                              const ListedFile* expected, const std::string& name) {
  std::string failure;
  int attempts = 0;
  try {
    // Opened before the request, so a file that cannot be written costs no request.
    PartialDownload partial(system_, crypto_, url, localPath, expected, &hashThread_);
    try {
      GetWithRetries(
          client_, url, partial, progress_, limit, [this](int ms) { Wait(ms); }, attempts);
    } catch (const NetworkError&) {
      // Cut short, or the server gone or silent afterwards: what arrived is good for the next run. So is
      // what an earlier run kept, when this one cannot reach the server at all.
      partial.KeepForLater();
      throw;
    } catch (const RetryLater&) {
      partial.KeepForLater();
      throw;
    }
    if (expected != nullptr && !partial.Matches(*expected)) {
      failure = Reason(TextId::FileAltered, {name});
    } else {
      partial.Commit();
    }
  } catch (const BodyLimitExceeded& error) {
    // A listed file of another size is the same fault as one of another hash: the user reads it so.
    failure = expected == nullptr ? std::string(error.what()) : Reason(TextId::FileAltered, {name});
    if (expected != nullptr) Log(WithoutQueryOf(url, "download " + url + ": " + error.what()));
  } catch (const std::exception& error) {
    failure = error.what();
    if (failure.empty()) failure = Reason(TextId::UnknownError);
  }
  failure = failure.empty() ? failure : FailureAfterAttempts(failure, attempts);
  Log(WithoutQueryOf(url, "download " + url + (failure.empty() ? ": done" : ": failed: " + failure)));
  return failure;
}

void Downloader::Wait(int milliseconds) {
  if (wait_) {
    wait_(milliseconds);
    return;
  }
  constexpr int kSliceMs = 50;
  for (int left = milliseconds; left > 0; left -= kSliceMs) {
    bar_.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, kSliceMs)));
  }
}

}  // namespace updater
