// update-get [-o DIR] URL...: fetches each URL in order into DIR under its last path segment, over one
// client and so over one kept connection where the server allows it.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "http.h"
#include "posix_files.h"
#include "posix_network.h"
#include "url.h"

namespace {

// Wired as the program wires its progress bar: each event only stores a value for another thread to show.
class StoredProgress : public updater::ProgressSink {
 public:
  void WorkBegin(std::int64_t workCountMax) override {
    max_.store(workCountMax > 0 ? workCountMax : 0, std::memory_order_relaxed);
  }
  void Work(std::int64_t workCount) override { position_.store(workCount, std::memory_order_relaxed); }
  void WorkEnd() override { position_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<std::int64_t> max_{0};
  std::atomic<std::int64_t> position_{0};
};

int Usage() {
  std::fputs("usage: update-get [-o DIR] URL...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = ".";
  std::vector<std::string> urls;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (++i == argc) return Usage();
      directory = argv[i];
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return Usage();
    } else {
      urls.emplace_back(argv[i]);
    }
  }
  if (urls.empty()) return Usage();

  updater::PosixNetwork network;
  updater::HttpClient client(network);
  StoredProgress progress;
  for (const std::string& url : urls) {
    try {
      const std::string name = updater::ParseUrl(url).document;
      if (name.empty() || name == "." || name == "..") {
        throw std::runtime_error("No file name in the URL " + url);
      }
      auto file = updater::BeginPosixReplace(directory + "/" + name);
      client.Get(url, *file, progress);
      file->Commit();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "update-get: %s\n", failure.what());
      return 1;
    }
  }
  return 0;
}
