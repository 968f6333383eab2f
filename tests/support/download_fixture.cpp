/*
 * Joins a real downloader to the in-memory fakes and recovers the request lines by scanning
 * everything the network was sent.
 */
#include "support/download_fixture.h"

namespace updater::testing {

// Members initialise in declaration order, so crypto is set before downloader dereferences it.
DownloadFixture::DownloadFixture() : crypto(NewSystemCrypto()), downloader(client, system, window, *crypto) {}

std::vector<std::string> DownloadFixture::Requests() const {
  std::vector<std::string> lines;
  for (std::size_t at = network.sent.find("GET "); at != std::string::npos;
       at = network.sent.find("GET ", at + 1))
    lines.push_back(network.sent.substr(at, network.sent.find("\r\n", at) - at));
  return lines;
}

}  // namespace updater::testing
