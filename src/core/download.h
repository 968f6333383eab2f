// DownloadFile: one URL into one local file, with PB_Cur following the body and the error box on failure.
#pragma once

#include <string>

#include "http.h"
#include "ports.h"
#include "update_files.h"

namespace updater {

// The handlers that drive PB_Cur from the client's progress events. A failure inside a handler is dropped.
class CurrentFileProgress : public ProgressSink {
 public:
  explicit CurrentFileProgress(Window& window) : window_(window) {}

  void IdHTTP1WorkBegin(std::int64_t workCountMax);
  void IdHTTP1Work(std::int64_t workCount);
  void IdHTTP1WorkEnd();

  void WorkBegin(std::int64_t workCountMax) override { IdHTTP1WorkBegin(workCountMax); }
  void Work(std::int64_t workCount) override { IdHTTP1Work(workCount); }
  void WorkEnd() override { IdHTTP1WorkEnd(); }

 private:
  Window& window_;
  int shift_ = 0;
};

// What start-up and the update run need of a download.
class FileFetcher {
 public:
  virtual ~FileFetcher() = default;
  // Returns once the whole body is in the file. On failure shows the error box, waits until the user has
  // closed it, and throws EAbort.
  virtual void DownloadFile(const std::string& url, const std::string& localPath) = 0;
  // The same without the box: returns the failure's message, empty on success.
  virtual std::string TryDownloadFile(const std::string& url, const std::string& localPath) = 0;
  // DownloadFile of a file the update list gives a size and hash for: a body that does not match leaves the
  // target as it was, and the box names the file.
  virtual void DownloadListedFile(const std::string& url, const std::string& localPath,
                                  const ListedFile& expected, const std::string& name) = 0;
};

class Downloader : public FileFetcher {
 public:
  // Without crypto, DownloadListedFile cannot check and refuses.
  Downloader(HttpClient& client, System& system, Window& window, Crypto* crypto = nullptr)
      : client_(client), system_(system), window_(window), crypto_(crypto), progress_(window) {}

  // The target keeps what it held unless the whole body arrived.
  void DownloadFile(const std::string& url, const std::string& localPath) override;
  std::string TryDownloadFile(const std::string& url, const std::string& localPath) override;
  void DownloadListedFile(const std::string& url, const std::string& localPath, const ListedFile& expected,
                          const std::string& name) override;

 private:
  // The failure's message, empty on success.
  std::string Fetch(const std::string& url, const std::string& localPath, const ListedFile* expected,
                    const std::string& name);
  void ShowFailure(const std::string& failure);

  HttpClient& client_;
  System& system_;
  Window& window_;
  Crypto* crypto_;
  CurrentFileProgress progress_;
};

// The error box text for a failure message.
std::string DownloadErrorText(const std::string& failureMessage);

}  // namespace updater
