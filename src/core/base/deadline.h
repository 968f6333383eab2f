// The end of a time limit that several waits share, so that a loop of waits never waits longer in all.
#pragma once

#include <chrono>
#include <optional>

namespace updater {

class Deadline {
 public:
  // timeoutMs 0 polls and a negative one waits without end, as the waits that take it do.
  explicit Deadline(int timeoutMs)
      : timeoutMs_(timeoutMs),
        end_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

  // What is left for the next wait: the timeout as given when it is 0 or negative, else the milliseconds
  // to the end, 0 once it has passed.
  int RemainingMs() const {
    if (timeoutMs_ <= 0) return timeoutMs_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  int timeoutMs_;
  Clock::time_point end_;
};

// The wait for the next read: waitMs (when waitBounded; else without end), or what is left of the deadline
// when that is sooner, and then deadlineDecides is set.
inline int SoonerWait(int waitMs, bool waitBounded, const std::optional<Deadline>& deadline,
                      bool& deadlineDecides) {
  if (!deadline) return waitMs;
  const int left = deadline->RemainingMs();
  if (waitBounded && waitMs <= left) return waitMs;
  deadlineDecides = true;
  return left;
}

}  // namespace updater
