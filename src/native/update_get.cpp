// update-get [-v] [--no-progress] [--rate-floor BYTES,MS] [-x PROXY] [-o DIR] [-c SIZE,SHA256] URL...:
// fetches each URL in order into DIR under its last path segment, over one client and so over one kept
// connection where the server allows it. Progress drives a bar wired as the program's current-file bar (the
// program's own handlers);
// --no-progress drops the events, to measure their cost. -c checks the next URL's body while it arrives, as
// the updater checks a file of a hashed list (another size refused as soon as it shows), and keeps it only
// when it matches. A body cut short is continued as the updater continues it (partial_download.h), its
// partial file beside the target for this run only. --rate-floor sets the program's rate floor shorter, for
// tests (0 bytes: none). -v prints the lines the updater writes into its support log. The proxy is curl's: -x
// (--proxy) names one, else the environment's http_proxy, https_proxy, all_proxy and no_proxy.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/progress.h"
#include "bytes/background_hash.h"
#include "bytes/crypto.h"
#include "bytes/file_hashes.h"
#include "net/http.h"
#include "net/partial_download.h"
#include "net/proxy_environment.h"
#include "net/url.h"
#include "posix_files.h"
#include "posix_network.h"
#include "stderr_log.h"

namespace {

// The current-file bar as the program drives it during a download: its maximum and position kept under a
// lock by the worker, and a message posted to the UI thread only when none is waiting, which applies what
// was kept. Here the "UI thread" is a thread of our own woken by a condition variable.
class CoalescingBar final : public updater::ProgressBar {
 public:
  CoalescingBar() : ui_([this] { UiLoop(); }) {}
  ~CoalescingBar() override {
    {
      std::lock_guard guard(lock_);
      ending_ = true;
    }
    wake_.notify_one();
    ui_.join();
  }
  CoalescingBar(const CoalescingBar&) = delete;
  CoalescingBar& operator=(const CoalescingBar&) = delete;

  void SetMax(std::int32_t value) override {
    Keep([&] {
      maxPending_ = value;
      if (positionPending_ && *positionPending_ > value) positionPending_ = value;
    });
  }
  void SetPosition(std::int32_t value) override {
    Keep([&] { positionPending_ = value; });
  }

 private:
  template <typename Change>
  void Keep(Change change) {
    bool post = false;
    {
      std::lock_guard guard(lock_);
      change();
      post = !posted_;
      posted_ = true;
    }
    if (post) wake_.notify_one();
  }

  // As the program's window: the first value is shown at once, later ones at most once an interval while
  // they keep coming; after a quiet interval the next value wakes it again.
  void UiLoop() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return posted_ || ending_; });
      if (ending_) return;
      Apply();
      for (;;) {
        if (wake_.wait_for(guard, kInterval, [this] { return ending_; })) return;
        if (!maxPending_ && !positionPending_) break;
        Apply();
      }
      posted_ = false;
    }
  }

  void Apply() {
    if (maxPending_) shownMax_.store(*std::exchange(maxPending_, std::nullopt), std::memory_order_relaxed);
    if (positionPending_)
      shownPosition_.store(*std::exchange(positionPending_, std::nullopt), std::memory_order_relaxed);
  }

  static constexpr std::chrono::milliseconds kInterval{30};  // kProgressIntervalMs of the program
  std::mutex lock_;
  std::condition_variable wake_;
  bool posted_ = false;
  bool ending_ = false;
  std::optional<std::int32_t> maxPending_;
  std::optional<std::int32_t> positionPending_;
  std::atomic<std::int32_t> shownMax_{0};
  std::atomic<std::int32_t> shownPosition_{0};
  std::thread ui_;
};

// A body continued within one run of the tool: the partial file beside the target (gone unless committed),
// hashed when the body is checked.
class ContinuedBody final : public updater::ResumableBody {
 public:
  ContinuedBody(const std::string& path, updater::Crypto* crypto, updater::HashThread& hashThread)
      : partial_(updater::PartialPath(path)), file_(updater::BeginPosixResumableReplace(path, partial_)) {
    if (file_->Size() > 0) file_->StartOver();
    if (crypto != nullptr) hashed_.emplace(*file_, *crypto, &hashThread);
  }
  ~ContinuedBody() override {
    if (committed_) return;
    file_.reset();
    std::remove(partial_.c_str());
  }
  ContinuedBody(const ContinuedBody&) = delete;
  ContinuedBody& operator=(const ContinuedBody&) = delete;

  std::uint64_t Held() override { return held_; }
  std::string Validator() override { return validator_; }
  void BodyStarts(bool continues, const std::string& validator) override {
    if (!continues && held_ > 0) {
      file_->StartOver();
      if (hashed_) hashed_->Restart();
      held_ = 0;
    }
    validator_ = validator;
  }
  void Write(const char* data, std::size_t size) override {
    if (hashed_) {
      hashed_->Write(data, size);
    } else {
      file_->Write(data, size);
    }
    held_ += size;
  }
  void Reserve(std::int64_t size) override { file_->Reserve(size); }

  bool Matches(const updater::ListedFile& expected) { return hashed_->Matches(expected); }
  void Commit() {
    file_->Commit();
    committed_ = true;
  }

 private:
  std::string partial_;
  std::unique_ptr<updater::ResumableReplacement> file_;
  std::optional<updater::HashingSink> hashed_;
  std::uint64_t held_ = 0;
  std::string validator_;
  bool committed_ = false;
};

int Usage() {
  std::fputs(
      "usage: update-get [-v] [--no-progress] [--rate-floor BYTES,MS] [-x PROXY] [-o DIR] [-c SIZE,SHA256] "
      "URL...\n",
      stderr);
  return 2;
}

struct GetOptions {
  std::string directory = ".";
  bool withProgress = true;
  bool verbose = false;
  std::vector<std::string> urls;
  std::vector<std::optional<updater::ListedFile>> checks;  // of each URL
  std::uint64_t rateFloorBytes = updater::kRateFloorBytes;
  unsigned long rateWindowMs = updater::kRateWindowMs;
  std::optional<std::string> proxy;
};

// --rate-floor BYTES,MS; false when the value is not that.
bool ParseRateFloor(const char* value, GetOptions& options) {
  char* comma = nullptr;
  options.rateFloorBytes = std::strtoull(value, &comma, 10);
  if (*comma != ',') return false;
  char* end = nullptr;
  options.rateWindowMs = std::strtoul(comma + 1, &end, 10);
  return *end == '\0' && options.rateWindowMs != 0 && options.rateWindowMs <= 3600000;
}

// The command line; nothing when it calls for the usage.
std::optional<GetOptions> ParseGetOptions(int argc, char** argv) {
  GetOptions options;
  std::optional<updater::ListedFile> nextCheck;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool valued =
        arg == "-o" || arg == "-c" || arg == "--rate-floor" || arg == "-x" || arg == "--proxy";
    if (valued && ++i == argc) return std::nullopt;
    if (arg == "-o") {
      options.directory = argv[i];
    } else if (arg == "-c") {
      nextCheck = updater::ParseListedFile(argv[i]);
      if (!nextCheck) return std::nullopt;
    } else if (arg == "--rate-floor") {
      if (!ParseRateFloor(argv[i], options)) return std::nullopt;
    } else if (arg == "-x" || arg == "--proxy") {
      options.proxy = argv[i];
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (arg == "--no-progress") {
      options.withProgress = false;
    } else if (arg == "-h" || arg == "--help") {
      return std::nullopt;
    } else {
      options.urls.emplace_back(arg);
      options.checks.push_back(std::exchange(nextCheck, std::nullopt));
    }
  }
  if (options.urls.empty()) return std::nullopt;
  return options;
}

// What every fetch of the run shares.
struct Fetcher {
  updater::HttpClient& client;
  updater::ProgressSink& progress;
  updater::Crypto& crypto;
  updater::HashThread& hashThread;
};

// Fetches url into directory under its last path segment, retried and continued as the updater does, and
// checked against check when there is one. Throws std::exception saying why it is not there.
void FetchOne(Fetcher& fetcher, const std::string& directory, const std::string& url,
              const std::optional<updater::ListedFile>& check) {
  const std::string name = updater::ParseUrl(url).document;
  if (name.empty() || name == "." || name == "..") throw std::runtime_error("No file name in the URL " + url);
  ContinuedBody body(directory + "/" + name, check ? &fetcher.crypto : nullptr, fetcher.hashThread);
  const auto limit = check ? updater::BodyLimit::Exactly(check->size) : updater::BodyLimit::Any();
  const updater::RetryWait sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  int attempts = 0;
  try {
    updater::GetWithRetries(fetcher.client, url, body, fetcher.progress, limit, sleep, attempts);
  } catch (const std::exception& failure) {
    throw std::runtime_error(failure.what() +
                             (attempts > 1 ? " (" + std::to_string(attempts) + " attempts)" : std::string()));
  }
  if (check && !body.Matches(*check))
    throw std::runtime_error("The body of " + url + " is not the listed one");
  body.Commit();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<GetOptions> options = ParseGetOptions(argc, argv);
  if (!options) return Usage();
  updater::StderrLog stderrLog;
  std::optional<updater::LogScope> logScope;
  if (options->verbose) logScope.emplace(stderrLog);
  std::optional<updater::EnvironmentProxyChooser> proxies;
  try {
    proxies.emplace(updater::ProcessEnvironment, options->proxy);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "update-get: %s\n", failure.what());
    return 2;
  }
  updater::PosixNetwork network;
  updater::HttpClient client(network);
  client.SetProxyChooser(&*proxies);
  client.SetRateFloor(options->rateFloorBytes, static_cast<int>(options->rateWindowMs));
  std::optional<CoalescingBar> bar;
  std::optional<updater::CurrentFileProgress> programProgress;
  updater::SilentProgress noProgress;
  if (options->withProgress) programProgress.emplace(bar.emplace());
  updater::ProgressSink& progress =
      options->withProgress ? static_cast<updater::ProgressSink&>(*programProgress) : noProgress;
  const auto crypto = updater::NewSystemCrypto();
  updater::HashThread hashThread;  // one for every checked file
  Fetcher fetcher{client, progress, *crypto, hashThread};
  for (std::size_t index = 0; index < options->urls.size(); ++index) {
    try {
      FetchOne(fetcher, options->directory, options->urls[index], options->checks[index]);
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "update-get: %s\n", failure.what());
      return 1;
    }
  }
  return 0;
}
