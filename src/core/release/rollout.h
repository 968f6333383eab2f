// Channels and staged rollouts: which list a machine asks for, and whether a machine's bucket lies inside the
// share of machines a release is offered to at a given time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// A machine draws its bucket once, 0 to kRolloutBuckets - 1; it takes a release when bucket < share.
inline constexpr std::uint32_t kRolloutBuckets = 100;
inline constexpr std::int64_t kSecondsPerDay = 86400;
// A ramp longer than ten years is no ramp a publisher means.
inline constexpr std::uint32_t kMaxRolloutDays = 3650;

// [Release]'s Rollout=N (a fixed share), or RolloutStart= with RolloutDays= (a share that grows evenly from
// 0 at the start to 100 after that many days).
struct Rollout {
  std::uint32_t percent = 100;  // the fixed share, when days is 0
  std::int64_t start = 0;       // the ramp's start, UTC seconds
  std::uint32_t days = 0;       // the ramp's length; 0 for a fixed share
  bool operator==(const Rollout&) const = default;
};

// The share of machines, in percent (0 to 100), that takes the release at now; 100 without a rollout.
std::uint32_t RolloutShare(const std::optional<Rollout>& rollout, std::int64_t now);

// True when a machine with this bucket takes a release offered to share percent of machines.
inline bool InsideRollout(std::uint32_t bucket, std::uint32_t share) {
  return bucket < share;
}

// A channel's name: 1 to 32 of A-Z a-z 0-9 _ - (no dot, so that it cannot change a list's extension).
bool IsChannelName(std::string_view text);

// The list's address for a channel: the channel's name before the extension of the address's last path
// part ("updatelist.txt" -> "updatelist.beta.txt", after it when there is none); the default channel (empty)
// keeps the address as it is.
std::string ChannelListUrl(const std::string& url, const std::string& channel);

}  // namespace updater
