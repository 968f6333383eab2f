// DownloadFile: one URL into one local file, with the current-file bar following the body, the body continued
// after a cut, and the error box on failure.
#pragma once

#include <string>

#include "base/ports.h"
#include "base/progress.h"
#include "bytes/background_hash.h"
#include "bytes/crypto.h"
#include "bytes/file_hashes.h"
#include "net/http.h"
#include "net/partial_download.h"

namespace updater {

// What start-up and the update run need of a download.
class FileFetcher {
 public:
  virtual ~FileFetcher() = default;
  // Returns once the whole body is in the file; a body beyond the limit fails the download. On failure shows
  // the error box, waits until the user has closed it, and throws EAbort.
  virtual void DownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) = 0;
  // The same without the box: returns the failure's message, empty on success.
  virtual std::string TryDownloadFile(const std::string& url, const std::string& localPath,
                                      BodyLimit limit) = 0;
  // DownloadFile of a file the update list gives a size and hash for: a body of another size is refused as
  // soon as that shows, one that does not match leaves the target as it was, and the box names the file.
  virtual void DownloadListedFile(const std::string& url, const std::string& localPath,
                                  const ListedFile& expected, const std::string& name) = 0;
  // The same without the box: returns the failure's message, empty on success.
  virtual std::string TryDownloadListedFile(const std::string& url, const std::string& localPath,
                                            const ListedFile& expected, const std::string& name) = 0;
};

class Downloader : public FileFetcher {
 public:
  Downloader(HttpClient& client, System& system, Window& window, Crypto& crypto)
      : client_(client), system_(system), window_(window), crypto_(crypto), bar_(window), progress_(bar_) {}

  // How the waits between attempts pass; unless set, in slices that keep the window answering on the UI
  // thread.
  void SetRetryWait(RetryWait wait) { wait_ = std::move(wait); }

  // The target keeps what it held unless the whole body arrived.
  void DownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) override;
  std::string TryDownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) override;
  void DownloadListedFile(const std::string& url, const std::string& localPath, const ListedFile& expected,
                          const std::string& name) override;
  std::string TryDownloadListedFile(const std::string& url, const std::string& localPath,
                                    const ListedFile& expected, const std::string& name) override;

 private:
  // The failure's message, empty on success.
  std::string Fetch(const std::string& url, const std::string& localPath, BodyLimit limit,
                    const ListedFile* expected, const std::string& name);
  void Wait(int milliseconds);

  HttpClient& client_;
  System& system_;
  Window& window_;
  Crypto& crypto_;
  // One hashing thread for every file of the run, not one per file.
  HashThread hashThread_;
  CurrentFileBar bar_;
  CurrentFileProgress progress_;
  RetryWait wait_;
};

// A download's failure after its last attempt: the failure, and how many attempts were made when more than
// one.
std::string FailureAfterAttempts(const std::string& failure, int attempts);

}  // namespace updater
