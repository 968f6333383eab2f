// The support log's lines on standard error, for the tools' -v: the same lines the updater writes into
// Update\update.log, stamped with the time and the thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string_view>
#include <thread>

#include "base/support_log.h"

namespace updater {

class StderrLog final : public LogSink {
 public:
  void Write(std::string_view message) noexcept override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id()) % 100000;
    std::fprintf(stderr, "%s.%03d [%05zu] %.*s\n", stamp, static_cast<int>(millis), thread,
                 static_cast<int>(message.size()), message.data());
  }
};

}  // namespace updater
