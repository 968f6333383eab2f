// The real download and HTTP client over the in-memory network, with fake files and window: the fixture of
// the tests that follow a download from its request to the file it leaves.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bytes/crypto.h"
#include "net/http.h"
#include "run/download.h"
#include "support/fake_network.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater::testing {

class DownloadFixture : public ::testing::Test {
 protected:
  DownloadFixture();

  // The request lines sent, in order.
  std::vector<std::string> Requests() const;

  FakeNetwork network;
  FakeSystem system;
  FakeWindow window;
  HttpClient client{network};
  std::unique_ptr<Crypto> crypto;
  Downloader downloader;
};

}  // namespace updater::testing
