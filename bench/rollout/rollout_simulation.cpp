// A staged rollout simulated on the core's own code: machines that each draw a bucket as start-up does,
// against a ramp, starting their host program (and so the updater's list check) at random times of day.
//
//   rollout_simulation [MACHINES [DAYS [STARTS_PER_DAY [SEED]]]]   (defaults 10000 7 2 1)
//
// Prints one line per day: the ramp's share at the day's end, the machines whose bucket lies inside it then
// (what the arithmetic gives the fleet), the machines updated by then (each takes the release at its first
// start inside the share), and the server's requests that day: the list and its signature at every start,
// the one file of the release for each machine that updates. The last line is the goal: every day the
// machines inside the share within 1.5 points of the ramp.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/ports.h"
#include "release/rollout.h"

namespace {

using updater::kRolloutBuckets;
using updater::kSecondsPerDay;

// The bucket is drawn through the port as start-up draws it; here a seeded generator stands behind it.
class SeededRandom : public updater::Random {
 public:
  explicit SeededRandom(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t Below(std::uint32_t bound) override {
    return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(engine_);
  }
  // A start's second within a day.
  std::int64_t SecondOfDay() {
    return std::uniform_int_distribution<std::int64_t>(0, kSecondsPerDay - 1)(engine_);
  }

 private:
  std::mt19937 engine_;
};

struct Machine {
  std::uint32_t bucket = 0;
  bool updated = false;
};

long ArgumentOr(int argc, char** argv, int at, long fallback) {
  return argc > at ? std::stol(argv[at]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long machines = ArgumentOr(argc, argv, 1, 10000);
  const long days = ArgumentOr(argc, argv, 2, 7);
  const long startsPerDay = ArgumentOr(argc, argv, 3, 2);
  SeededRandom random(static_cast<std::uint32_t>(ArgumentOr(argc, argv, 4, 1)));
  const std::int64_t rampStart = 1'800'000'000;
  const std::optional<updater::Rollout> ramp =
      updater::Rollout{100, rampStart, static_cast<std::uint32_t>(days)};

  std::vector<Machine> fleet(static_cast<std::size_t>(machines));
  for (Machine& machine : fleet) machine.bucket = random.Below(kRolloutBuckets);

  std::printf("rollout: %ld machines, a %ld-day ramp, %ld start-ups per machine and day at random times\n",
              machines, days, startsPerDay);
  std::printf("%4s %8s %10s %10s %10s %14s %14s\n", "day", "ramp %", "inside %", "off by", "updated %",
              "list requests", "file requests");
  double worst = 0;
  long updatedCount = 0;
  for (long day = 1; day <= days + 1; ++day) {
    const std::int64_t dayStart = rampStart + (day - 1) * kSecondsPerDay;
    long listRequests = 0;
    long fileRequests = 0;
    for (Machine& machine : fleet) {
      std::vector<std::int64_t> starts(static_cast<std::size_t>(startsPerDay));
      for (std::int64_t& at : starts) at = dayStart + random.SecondOfDay();
      std::sort(starts.begin(), starts.end());
      for (const std::int64_t at : starts) {
        listRequests += 2;  // the list and its signature
        if (machine.updated || !updater::InsideRollout(machine.bucket, updater::RolloutShare(ramp, at)))
          continue;
        machine.updated = true;
        ++updatedCount;
        ++fileRequests;
      }
    }
    const std::int64_t dayEnd = dayStart + kSecondsPerDay;
    const std::uint32_t share = updater::RolloutShare(ramp, dayEnd);
    const auto inside = std::count_if(fleet.begin(), fleet.end(), [share](const Machine& m) {
      return updater::InsideRollout(m.bucket, share);
    });
    const double insidePercent = 100.0 * static_cast<double>(inside) / static_cast<double>(machines);
    const double offBy = insidePercent - share;
    worst = std::max(worst, std::fabs(offBy));
    std::printf("%4ld %8u %10.2f %+10.2f %10.2f %14ld %14ld\n", day, share, insidePercent, offBy,
                100.0 * static_cast<double>(updatedCount) / static_cast<double>(machines), listRequests,
                fileRequests);
  }
  std::printf("goal rollout within 1.5 points of the ramp each day|%s|%.2f points at most\n",
              worst <= 1.5 ? "met" : "MISSED", worst);
  return 0;
}
