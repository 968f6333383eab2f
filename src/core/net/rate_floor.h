// The rate floor of a response: the bytes that arrive are noted with their time, and the moment at which the
// last stretch would hold fewer than the floor, should nothing more arrive, is known in advance, so that a
// wait for data can end there.
#pragma once

#include <cstdint>
#include <deque>

namespace updater {

class RateFloor {
 public:
  // floorBytes (more than 0) in any windowMs stretch, counted from startMs (milliseconds of any steady
  // clock).
  RateFloor(std::uint64_t floorBytes, std::int64_t windowMs, std::int64_t startMs);

  void Arrived(std::int64_t nowMs, std::uint64_t count);
  // When the stretch ending then holds fewer than the floor, unless more arrives before.
  std::int64_t DeadlineMs() const;
  // What arrived in the stretch ending at nowMs, not before the last arrival (as noted: arrivals are kept in
  // steps of a 64th of the stretch, and DeadlineMs allows for that step, so a server that keeps the floor is
  // never ended).
  std::uint64_t ArrivedWithin(std::int64_t nowMs) const;

  std::uint64_t FloorBytes() const { return floorBytes_; }
  std::int64_t WindowMs() const { return windowMs_; }

 private:
  struct Mark {
    std::int64_t timeMs;
    std::uint64_t total;  // bytes arrived up to and including this mark
  };

  std::uint64_t floorBytes_;
  std::int64_t windowMs_;
  std::int64_t stepMs_;
  std::uint64_t total_ = 0;
  // Only the marks that can still decide the deadline: their totals lie within the floor of the latest.
  std::deque<Mark> marks_;
};

}  // namespace updater
