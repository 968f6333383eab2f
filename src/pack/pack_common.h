// What the commands of update-pack share: the ports they run over, texts checked into GBK and shown back,
// the hash of a release file, and the progress line of long work.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/ports.h"
#include "bytes/crypto.h"
#include "bytes/file_hashes.h"
#include "bytes/signing.h"
#include "net/proxy.h"
#include "pack_system.h"
#include "release/update_list.h"
#include "variants_port.h"

namespace updater::pack {

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct PackPorts {
  PackSystem& system;
  Crypto& crypto;
  Signing& signing;
  Network& network;
  VariantsPort* variants = nullptr;  // none: this build makes and checks no variants
  bool quiet = false;                // -q: no progress lines
  // The proxies of check's requests, given -x's value (nullptr: none given); empty: every request goes direct
  // and -x is refused.
  std::function<std::unique_ptr<ProxyChooser>(const std::string* proxyOption)> proxies{};
};

// True when relative, in a folder that also holds the files of others, is a variant that an earlier make
// wrote beside one of them (name.gz, name.<16 hex>.patch).
bool IsVariantOfAnother(const std::string& relative, const std::function<bool(const std::string&)>& exists);

// UTF-8 (arguments, file names) to GBK, or a clear refusal naming what.
std::string ToGbkOrRefuse(PackSystem& system, const std::string& utf8, const std::string& what);
// For the console: GBK as UTF-8, and bytes that are not GBK as \xNN.
std::string Show(PackSystem& system, std::string_view gbk);
// The name of a list entry on disk below folder: GBK to UTF-8, "\" to "/".
std::string DiskPath(PackSystem& system, const std::string& folder, const std::string& entry);

// One line per file of long work: its name, its bytes and their rate. On a terminal the line is rewritten
// in place as bytes come (at most a few times a second) and kept once the file is done; elsewhere each file
// gets one plain line at its end. Quiet: nothing.
class FileProgress {
 public:
  FileProgress(PackSystem& system, bool quiet)
      : system_(system), quiet_(quiet), terminal_(system.OutIsTerminal()) {}
  void Begin(std::string shown);
  void Add(std::uint64_t bytes);
  void End();

 private:
  using Clock = std::chrono::steady_clock;
  std::string Line() const;
  void Rewrite();

  PackSystem& system_;
  bool quiet_;
  bool terminal_;
  std::string shown_;
  std::uint64_t bytes_ = 0;
  Clock::time_point began_{};
  Clock::time_point shownAt_{};
  std::size_t shownLength_ = 0;
};

// The problems a command finds: each shown as it is found, and counted for the command's last line.
class Problems {
 public:
  explicit Problems(PackSystem& system) : system_(system) {}
  Problems(const Problems&) = delete;  // a copy would count apart: hand on std::ref(problems)
  Problems& operator=(const Problems&) = delete;
  void operator()(const std::string& text);
  bool None() const { return count_ == 0; }
  std::string Count() const;  // "1 problem", "2 problems"

 private:
  PackSystem& system_;
  std::size_t count_ = 0;
};

// Seconds since 1970, UTC.
std::int64_t Now();

// "2026-03-16 12:00 UTC", computed here: the C library's gmtime_r is not on every system the tool runs on.
std::string UtcText(std::int64_t seconds);

// "channel beta, rollout 42 % today (a ramp over 7 days from 2026-03-16 12:00 UTC)": a list's channel
// and its share of machines at now.
std::string ChannelAndRolloutText(const ReleaseInfo& release, std::int64_t now);

// "12.3 MiB" and the like.
std::string ByteText(std::uint64_t bytes);

// A body counted into the progress line on its way to target.
class CountingSink final : public ByteSink {
 public:
  CountingSink(ByteSink& target, FileProgress& progress) : target_(target), progress_(progress) {}
  void Write(const char* data, std::size_t size) override {
    target_.Write(data, size);
    progress_.Add(size);
  }
  void Reserve(std::int64_t size) override { target_.Reserve(size); }

 private:
  ByteSink& target_;
  FileProgress& progress_;
};

// The size and SHA-256 of a file on disk, its reading shown by progress.
ListedFile HashFile(PackPorts& ports, const std::string& path, FileProgress& progress);

}  // namespace updater::pack
