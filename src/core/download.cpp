#include "download.h"

#include <algorithm>
#include <limits>

#include "errors.h"
#include "file_hashes.h"
#include "texts.h"

namespace updater {
namespace {

// The bar takes 32-bit values; a body of more than 2 GiB is shown at a coarser grain.
int ShiftFor(std::int64_t maximum) {
  int shift = 0;
  while ((maximum >> shift) > std::numeric_limits<std::int32_t>::max()) ++shift;
  return shift;
}

}  // namespace

void CurrentFileProgress::IdHTTP1WorkBegin(std::int64_t workCountMax) {
  try {
    const std::int64_t maximum = workCountMax > 0 ? workCountMax : 0;
    shift_ = ShiftFor(maximum);
    window_.SetBarMax(Bar::Cur, static_cast<std::int32_t>(maximum >> shift_));
  } catch (...) {
  }
}

void CurrentFileProgress::IdHTTP1Work(std::int64_t workCount) {
  try {
    const std::int64_t position = workCount >> shift_;
    window_.SetBarPosition(Bar::Cur, static_cast<std::int32_t>(std::min<std::int64_t>(
                                         position, std::numeric_limits<std::int32_t>::max())));
    window_.ProcessMessages();
  } catch (...) {
  }
}

void CurrentFileProgress::IdHTTP1WorkEnd() {
  try {
    window_.SetBarPosition(Bar::Cur, 0);
  } catch (...) {
  }
}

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
  try {
    // Opened before the request, so a file that cannot be written costs no request.
    auto replacement = system_.BeginReplace(localPath);
    if (expected == nullptr) {
      client_.Get(url, *replacement, progress_);
    } else {
      if (crypto_ == nullptr) return texts::kFileAltered + name;
      HashingSink hashed(*replacement, *crypto_);
      client_.Get(url, hashed, progress_);
      if (!hashed.Matches(*expected)) return texts::kFileAltered + name;
    }
    replacement->Commit();
    return {};
  } catch (const std::exception& error) {
    const std::string message = error.what();
    return message.empty() ? "Unknown error" : message;
  } catch (...) {
    return "Unknown error";
  }
}

void Downloader::ShowFailure(const std::string& failure) {
  window_.MessageBox(DownloadErrorText(failure), texts::kSystemPromptCaption, kBoxError);
  throw EAbort();
}

}  // namespace updater
