#include "release/release_state.h"

#include <array>

#include "base/support_log.h"
#include "base/texts.h"

namespace updater {
namespace {

constexpr std::string_view kMarker = "Updater release state 1";
// Not a product id (it has a blank), so it can never be taken for one.
constexpr std::string_view kBucketName = "rollout bucket";
// Far more than one line per product needs; a larger file is not ours.
constexpr std::uint64_t kStateCapBytes = 64 * 1024;

// The line's fields split at tabs; nothing unless there are exactly N.
template <std::size_t N>
std::optional<std::array<std::string_view, N>> Fields(std::string_view line) {
  std::array<std::string_view, N> fields;
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i == N - 1)) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  return fields;
}

// The bucket line; false when the line is one but malformed, or a second one.
bool ReadBucketLine(std::string_view line, RolloutBucket* bucket) {
  const auto fields = Fields<2>(line);
  const auto value = fields ? ParseDecimal((*fields)[1], 2) : std::nullopt;
  if (!value || *bucket) return false;
  *bucket = static_cast<std::uint32_t>(*value);
  return true;
}

}  // namespace

std::optional<ReleaseState> ParseReleaseState(std::string_view text, RolloutBucket* bucket) {
  ReleaseState state;
  RolloutBucket foundBucket;
  bool first = true;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;  // every line ends, the last one too
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    if (first) {
      if (line != kMarker) return std::nullopt;
      first = false;
      continue;
    }
    if (line.starts_with(std::string(kBucketName) + "\t")) {
      if (!ReadBucketLine(line, &foundBucket)) return std::nullopt;
      continue;
    }
    const auto fields = Fields<3>(line);
    if (!fields) return std::nullopt;
    const auto serial = ParseDecimal((*fields)[1], 19);
    const auto hash = ParseSha256Hex((*fields)[2]);
    if (!IsProductId((*fields)[0]) || !serial || !hash) return std::nullopt;
    if (!state.emplace(std::string((*fields)[0]), AcceptedRelease{*serial, *hash}).second)
      return std::nullopt;
  }
  if (first) return std::nullopt;
  if (bucket) *bucket = foundBucket;
  return state;
}

std::string FormatReleaseState(const ReleaseState& state, RolloutBucket bucket) {
  std::string text = std::string(kMarker) + "\r\n";
  for (const auto& [product, accepted] : state) {
    text += product + "\t" + std::to_string(accepted.serial) + "\t" + HexOf(accepted.listHash) + "\r\n";
  }
  if (bucket) text += std::string(kBucketName) + "\t" + std::to_string(*bucket) + "\r\n";
  return text;
}

ReleaseState LoadReleaseState(System& system, const std::string& path, RolloutBucket* bucket) {
  if (!system.FileExists(path)) {
    Log("release state: none yet");
    return {};
  }
  const auto size = system.FileSize(path);
  const auto text = size && *size <= kStateCapBytes ? system.ReadFile(path) : std::nullopt;
  if (!text) {
    Log("release state: " + path + " cannot be read; treated as missing");
    return {};
  }
  auto state = ParseReleaseState(*text, bucket);
  if (!state) {
    Log("release state: " + path + " is not a state file of ours; treated as missing");
    return {};
  }
  return std::move(*state);
}

ReleaseVerdict JudgeRelease(const std::optional<ReleaseInfo>& release, std::string_view product,
                            std::string_view channel, std::int64_t now, const ReleaseState& state,
                            const Sha256Digest& listHash) {
  if (!release) return ReleaseVerdict::NoSection;
  if (release->product != product) return ReleaseVerdict::OtherProduct;
  if (release->channel != channel) return ReleaseVerdict::OtherChannel;
  if (const auto accepted = state.find(release->product); accepted != state.end()) {
    if (release->serial < accepted->second.serial) return ReleaseVerdict::Older;
    if (release->serial == accepted->second.serial && listHash != accepted->second.listHash)
      return ReleaseVerdict::SameSerialOtherBytes;
  }
  if (now >= release->expires) return ReleaseVerdict::Expired;
  return ReleaseVerdict::Accepted;
}

const char* ReleaseRefusalText(ReleaseVerdict verdict) {
  switch (verdict) {
    case ReleaseVerdict::NoSection:
      return texts::kListWithoutRelease;
    case ReleaseVerdict::OtherProduct:
      return texts::kListOtherProduct;
    case ReleaseVerdict::Older:
      return texts::kListOlder;
    case ReleaseVerdict::SameSerialOtherBytes:
      return texts::kListSameSerial;
    case ReleaseVerdict::Expired:
      return texts::kListExpired;
    case ReleaseVerdict::OtherChannel:
      return texts::kListOtherChannel;
    case ReleaseVerdict::Accepted:
      break;
  }
  return "";
}

}  // namespace updater
