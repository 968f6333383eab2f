// The downloads of start-up and the update run, as their tests see them: each URL served from a table into
// the fake files, every request recorded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "run/download.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater::testing {

// A URL missing from the table fails as a download does: DownloadFile after its box ("failed URL"), the Try
// calls with that message. Listed files arrive unchecked.
class FakeFetcher : public FileFetcher {
 public:
  FakeFetcher(FakeSystem& system, FakeWindow& window) : system_(system), window_(window) {}

  std::map<std::string, std::string> served;  // the body of each URL
  std::vector<std::string> fetched;           // each URL asked for
  std::vector<std::string> requests;          // each request as "URL -> local path"
  std::vector<std::uint64_t> limits;          // the size each request may bring at most

  void DownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) override;
  std::string TryDownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) override;
  void DownloadListedFile(const std::string& url, const std::string& localPath, const ListedFile& listed,
                          const std::string& name) override;
  std::string TryDownloadListedFile(const std::string& url, const std::string& localPath,
                                    const ListedFile& listed, const std::string& name) override;

 private:
  FakeSystem& system_;
  FakeWindow& window_;
};

}  // namespace updater::testing
