/*
 * Computes the share of machines a release is offered to and builds a channel's list address; both
 * work on their arguments alone.
 */
#include "release/rollout.h"

#include <algorithm>

namespace updater {

std::uint32_t RolloutShare(const std::optional<Rollout>& rollout, std::int64_t now) {
  if (!rollout) return 100;
  if (rollout->days == 0) return std::min<std::uint32_t>(rollout->percent, 100);
  if (now <= rollout->start) return 0;
  const std::int64_t length = static_cast<std::int64_t>(rollout->days) * kSecondsPerDay;
  const std::int64_t elapsed = now - rollout->start;
  // Compared before multiplying: a clock far past the ramp cannot overflow.
  if (elapsed >= length) return 100;
  // Rounds down, so 100 is reached only at the ramp's end: 2.5 days into 10 gives 216000 * 100 /
  // 864000 = 25.
  return static_cast<std::uint32_t>(elapsed * 100 / length);
}

bool IsChannelName(std::string_view text) {
  if (text.empty() || text.size() > 32) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string ChannelListUrl(const std::string& url, const std::string& channel) {
  if (channel.empty()) return url;
  // npos is the largest value, so a missing '?' or '#' cuts nothing off. Dots in a query are thus
  // ignored: "list.txt?v=1.2" becomes "list.beta.txt?v=1.2".
  const std::string_view path = std::string_view(url).substr(0, std::min(url.find('?'), url.find('#')));
  const std::size_t lastPart = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (lastPart != std::string_view::npos && dot < lastPart))
    dot = path.size();
  std::string channelUrl = url;
  channelUrl.insert(dot, "." + channel);
  return channelUrl;
}

}  // namespace updater
