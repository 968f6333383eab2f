// update-get [-o DIR] [-c SIZE,SHA256] URL...: fetches each URL in order into DIR under its last path
// segment, over one client and so over one kept connection where the server allows it. -c checks the next
// URL's body while it arrives, as the updater checks a file of a hashed list, and keeps it only when it
// matches.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "crypto.h"
#include "file_hashes.h"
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
  std::fputs("usage: update-get [-o DIR] [-c SIZE,SHA256] URL...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = ".";
  std::vector<std::string> urls;
  std::vector<std::optional<updater::ListedFile>> checks;
  std::optional<updater::ListedFile> nextCheck;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (++i == argc) return Usage();
      directory = argv[i];
    } else if (std::strcmp(argv[i], "-c") == 0) {
      if (++i == argc) return Usage();
      nextCheck = updater::ParseListedFile(argv[i]);
      if (!nextCheck) return Usage();
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return Usage();
    } else {
      urls.emplace_back(argv[i]);
      checks.push_back(std::exchange(nextCheck, std::nullopt));
    }
  }
  if (urls.empty()) return Usage();

  updater::PosixNetwork network;
  updater::HttpClient client(network);
  StoredProgress progress;
  const auto crypto = updater::NewSystemCrypto();
  for (std::size_t index = 0; index < urls.size(); ++index) {
    const std::string& url = urls[index];
    try {
      const std::string name = updater::ParseUrl(url).document;
      if (name.empty() || name == "." || name == "..") {
        throw std::runtime_error("No file name in the URL " + url);
      }
      auto file = updater::BeginPosixReplace(directory + "/" + name);
      if (checks[index]) {
        updater::HashingSink hashed(*file, *crypto);
        client.Get(url, hashed, progress);
        if (!hashed.Matches(*checks[index]))
          throw std::runtime_error("The body of " + url + " is not the listed one");
      } else {
        client.Get(url, *file, progress);
      }
      file->Commit();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "update-get: %s\n", failure.what());
      return 1;
    }
  }
  return 0;
}
