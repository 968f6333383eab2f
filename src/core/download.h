// DownloadFile: one URL into one local file, with PB_Cur following the body and the error box on failure.
#pragma once

#include <string>

#include "http.h"
#include "ports.h"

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
};

class Downloader : public FileFetcher {
 public:
  Downloader(HttpClient& client, System& system, Window& window)
      : client_(client), system_(system), window_(window), progress_(window) {}

  // The target keeps what it held unless the whole body arrived.
  void DownloadFile(const std::string& url, const std::string& localPath) override;

 private:
  HttpClient& client_;
  System& system_;
  Window& window_;
  CurrentFileProgress progress_;
};

// The error box text for a failure message.
std::string DownloadErrorText(const std::string& failureMessage);

}  // namespace updater
