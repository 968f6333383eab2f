/*
 * Serves downloads out of a table and records what was asked. The other three calls all end in
 * TryDownloadFile, so each kind of request leaves the same records, and they differ only in the
 * limit they pass and in how a failure is reported.
 */
#include "support/fake_fetcher.h"

#include "base/catalogue.h"
#include "base/errors.h"

namespace updater::testing {

std::string FakeFetcher::TryDownloadFile(const std::string& url, const std::string& localPath,
                                         BodyLimit limit) {
  // Recorded before the lookup, so a request that fails still appears in all the lists.
  fetched.push_back(url);
  requests.push_back(url + " -> " + localPath);
  limits.push_back(limit.maxBytes);
  window_.log.push_back("Download " + url);
  const auto found = served.find(url);
  if (found == served.end()) return "failed " + url;
  system_.files[localPath] = found->second;
  return {};
}

void FakeFetcher::DownloadFile(const std::string& url, const std::string& localPath, BodyLimit limit) {
  // Nothing is written on failure, so the box and EAbort leave any file already at localPath as it
  // was.
  const std::string failure = TryDownloadFile(url, localPath, limit);
  if (failure.empty()) return;
  window_.ShowBox(failure, Text(TextId::BoxCaption), BoxIcon::Error);
  throw EAbort();
}

void FakeFetcher::DownloadListedFile(const std::string& url, const std::string& localPath,
                                     const ListedFile& listed, const std::string&) {
  DownloadFile(url, localPath, BodyLimit::Exactly(listed.size));
}

std::string FakeFetcher::TryDownloadListedFile(const std::string& url, const std::string& localPath,
                                               const ListedFile& listed, const std::string&) {
  return TryDownloadFile(url, localPath, BodyLimit::Exactly(listed.size));
}

}  // namespace updater::testing
