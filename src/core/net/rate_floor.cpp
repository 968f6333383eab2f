#include "net/rate_floor.h"

#include <algorithm>

namespace updater {

RateFloor::RateFloor(std::uint64_t floorBytes, std::int64_t windowMs, std::int64_t startMs)
    : floorBytes_(floorBytes), windowMs_(windowMs), stepMs_(std::max<std::int64_t>(1, windowMs / 64)) {
  marks_.push_back({startMs, 0});
}

void RateFloor::Arrived(std::int64_t nowMs, std::uint64_t count) {
  if (count == 0) return;
  total_ += count;
  // Arrivals close together share a mark, which keeps at most about 64 marks in a stretch.
  if (nowMs - marks_.back().timeMs < stepMs_) {
    marks_.back().total = total_;
  } else {
    marks_.push_back({nowMs, total_});
  }
  // A mark whose total lies a floor or more behind can no longer be the start of a stretch that falls short.
  while (marks_.size() > 1 && marks_.front().total + floorBytes_ <= total_) marks_.pop_front();
}

std::int64_t RateFloor::DeadlineMs() const {
  // The first mark is the earliest still within a floor of the total: once a stretch starts after it, the
  // stretch holds less than the floor.
  return marks_.front().timeMs + windowMs_ + stepMs_;
}

std::uint64_t RateFloor::ArrivedWithin(std::int64_t nowMs) const {
  std::uint64_t before = 0;
  for (const Mark& mark : marks_) {
    if (mark.timeMs > nowMs - windowMs_) break;
    before = mark.total;
  }
  return total_ - before;
}

}  // namespace updater
