// https_get [-o DIR] URL...: the Windows client's counterpart of update-get for the TLS table under Wine.
// Each URL goes into DIR under its last path segment over one client; a failed file leaves nothing.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/http.h"
#include "net/url.h"
#include "win32_system.h"
#include "winsock_network.h"

namespace {

class NoProgress : public updater::ProgressSink {
 public:
  void BodyStarted(std::int64_t) override {}
  void BodyProgressed(std::int64_t) override {}
  void BodyEnded() override {}
};

}  // namespace

int main(int argc, char** argv) {
  std::string directory = ".";
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      directory = argv[++i];
    } else {
      urls.emplace_back(argv[i]);
    }
  }
  if (urls.empty()) {
    std::fputs("usage: https_get [-o DIR] URL...\n", stderr);
    return 2;
  }
  try {
    updater::win::WinsockNetwork network;
    updater::win::Win32System system;
    updater::HttpClient client(network);
    NoProgress progress;
    for (const std::string& url : urls) {
      const std::string name = updater::ParseUrl(url).document;
      if (name.empty() || name == "." || name == "..")
        throw std::runtime_error("No file name in the URL " + url);
      auto file = system.BeginReplace(directory + "\\" + name);
      client.Get(url, *file, progress);
      file->Commit();
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "https_get: %s\n", failure.what());
    return 1;
  }
  return 0;
}
