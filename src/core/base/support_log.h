// The support log, Update\update.log: one line for each decision of start-up, each request, each install
// step, the end of a run, and every failure the program lets pass on purpose, so that "the update did
// nothing" can be answered. Lines hold no cookie value, no key, no file content and no URL's query or
// fragment.
//
// One log serves the process; the program names it once. Writing to it never throws and never changes what
// the program does: a log that cannot be written is simply not written.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "base/ports.h"

namespace updater {

// Sends the process's lines to sink until the returned guard ends; only one sink at a time.
class LogScope {
 public:
  explicit LogScope(LogSink& sink);
  ~LogScope();
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;
};

void Log(std::string_view message) noexcept;

// Inside a catch block: logs that the failure being handled is let pass at where, with its reason.
void LogIgnored(std::string_view where) noexcept;

// The log file: each line "time [thread] message" in UTF-8 with CRLF, appended. Past kLogCapBytes the file
// becomes the one older generation (path + ".1", replacing it) and a new one begins.
inline constexpr std::uint64_t kLogCapBytes = 256 * 1024;

class SupportLogFile final : public LogSink {
 public:
  // stamp gives the line's time and thread, e.g. "2026-12-16 13:50:31.123 [500]"; toUtf8 turns a line of
  // the program's GBK texts into the file's UTF-8 (the tests keep the bytes as they are).
  SupportLogFile(System& system, std::string path, std::function<std::string()> stamp,
                 std::function<std::string(std::string_view)> toUtf8 = {})
      : system_(system), path_(std::move(path)), stamp_(std::move(stamp)), toUtf8_(std::move(toUtf8)) {}
  void Write(std::string_view message) noexcept override;

 private:
  System& system_;
  std::string path_;
  std::function<std::string()> stamp_;
  std::function<std::string(std::string_view)> toUtf8_;
  std::mutex lock_;
  // Kept open between lines: opening a file per line costs more than the line on some systems.
  std::unique_ptr<AppendingFile> file_;
};

}  // namespace updater
