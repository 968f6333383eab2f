#include "base/support_log.h"

#include <atomic>
#include <exception>

#include "base/own_files.h"

namespace updater {
namespace {

std::atomic<LogSink*> currentSink{nullptr};

// A line stays one line: line breaks inside a message (a server's text, a system's reason) are shown.
std::string OneLine(std::string_view message) {
  std::string line;
  line.reserve(message.size());
  for (const char c : message) {
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace

LogScope::LogScope(LogSink& sink) {
  currentSink.store(&sink);
}

LogScope::~LogScope() {
  currentSink.store(nullptr);
}

void Log(std::string_view message) noexcept {
  if (LogSink* sink = currentSink.load()) sink->Write(message);
}

void LogIgnored(std::string_view where) noexcept {
  try {
    std::string line = "ignored at " + std::string(where) + ": ";
    try {
      throw;
    } catch (const std::exception& failure) {
      line += failure.what();
    } catch (...) {
      line += "a failure without a message";
    }
    Log(line);
  } catch (...) {
    // Out of memory while describing a failure: the log stays silent rather than fail its caller.
  }
}

void SupportLogFile::Write(std::string_view message) noexcept {
  try {
    std::string line = stamp_() + " " + OneLine(message) + "\r\n";
    if (toUtf8_) line = toUtf8_(line);
    const std::lock_guard guard(lock_);
    if (!file_) file_ = system_.OpenForAppending(path_);
    if (!file_) return;
    if (file_->Size() > 0 && file_->Size() + line.size() > kLogCapBytes) {
      file_.reset();
      system_.MoveFile(path_, path_ + kOlderLogSuffix);
      file_ = system_.OpenForAppending(path_);
      if (!file_) return;
    }
    // A failed line is dropped; the file stays open for the next.
    file_->Append(line);
  } catch (...) {
    // A log that cannot be written changes nothing.
  }
}

}  // namespace updater
