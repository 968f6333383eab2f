#include "net/rate_floor.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace updater {
namespace {

// A floor of 1000 bytes in any 10 s; the deadline allows a step of 10000 / 64 ms for the marks.
constexpr std::int64_t kStep = 156;

struct Arrival {
  std::int64_t atMs;
  std::uint64_t bytes;
};

struct FloorCase {
  const char* name;
  std::vector<Arrival> arrivals;
  std::int64_t deadlineMs;  // after the last arrival
};

TEST(RateFloor, TheDeadlineIsWhereTheLastStretchFallsBelowTheFloor) {
  const FloorCase cases[] = {
      {"nothing yet: one stretch from the start", {}, 10000 + kStep},
      {"a drip never reaches the floor", {{1000, 1}, {5000, 1}, {9000, 1}}, 10000 + kStep},
      // Past the floor, the stretch that counts begins after the bytes that put it a floor behind.
      {"a burst, then a drip", {{0, 1000}, {1000, 1}, {9000, 1}}, 10000 + kStep},
      {"steady above the floor", {{2000, 600}, {4000, 600}, {6000, 600}, {8000, 600}}, 6000 + 10000 + kStep},
      {"arrivals within a step share a mark", {{2000, 600}, {2100, 600}}, 2000 + 10000 + kStep},
  };
  for (const auto& c : cases) {
    RateFloor floor(1000, 10000, 0);
    for (const auto& arrival : c.arrivals) floor.Arrived(arrival.atMs, arrival.bytes);
    EXPECT_EQ(floor.DeadlineMs(), c.deadlineMs) << c.name;
  }
}

TEST(RateFloor, AServerThatKeepsTheFloorIsNeverBehindItsDeadline) {
  // 200 bytes a second: 2000 in any stretch of 10 s, twice the floor, for ten minutes.
  RateFloor floor(1000, 10000, 0);
  for (std::int64_t now = 1000; now <= 600000; now += 1000) {
    EXPECT_GT(floor.DeadlineMs(), now) << now;
    floor.Arrived(now, 200);
  }
}

TEST(RateFloor, JustBelowTheFloorMeetsItsDeadlineWithinAStretch) {
  // 99 bytes a second: 990 in any stretch of 10 s.
  RateFloor floor(1000, 10000, 0);
  std::int64_t now = 0;
  while (now < floor.DeadlineMs()) {
    now += 1000;
    if (now < floor.DeadlineMs()) floor.Arrived(now, 99);
  }
  EXPECT_LE(now, 30000);
  EXPECT_LT(floor.ArrivedWithin(now), 1000u);
}

TEST(RateFloor, NamesWhatArrivedInTheLastStretch) {
  RateFloor floor(1000, 10000, 0);
  floor.Arrived(1000, 500);
  floor.Arrived(12000, 7);
  floor.Arrived(15000, 3);
  EXPECT_EQ(floor.ArrivedWithin(15000), 10u);
  EXPECT_EQ(floor.ArrivedWithin(20000), 10u);
  EXPECT_EQ(floor.ArrivedWithin(23000), 3u);
}

}  // namespace
}  // namespace updater
