#include "release/release_state.h"

#include <array>

#include "base/catalogue.h"
#include "base/support_log.h"

namespace updater {
namespace {

constexpr std::string_view kMarker = "Updater release state 1";
// Far more than one line per product needs; a larger file is not ours.
constexpr std::uint64_t kStateCapBytes = 64 * 1024;

// The line's three fields split at tabs; nothing unless there are exactly three.
std::optional<std::array<std::string_view, 3>> Fields(std::string_view line) {
  std::array<std::string_view, 3> fields;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t');
    if ((tab == std::string_view::npos) != (i == 2)) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  return fields;
}

}  // namespace

std::optional<ReleaseState> ParseReleaseState(std::string_view text) {
  ReleaseState state;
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
    const auto fields = Fields(line);
    if (!fields) return std::nullopt;
    const auto serial = ParseDecimal((*fields)[1], 19);
    const auto hash = ParseSha256Hex((*fields)[2]);
    if (!IsProductId((*fields)[0]) || !serial || !hash) return std::nullopt;
    if (!state.emplace(std::string((*fields)[0]), AcceptedRelease{*serial, *hash}).second)
      return std::nullopt;
  }
  if (first) return std::nullopt;
  return state;
}

std::string FormatReleaseState(const ReleaseState& state) {
  std::string text = std::string(kMarker) + "\r\n";
  for (const auto& [product, accepted] : state) {
    text += product + "\t" + std::to_string(accepted.serial) + "\t" + HexOf(accepted.listHash) + "\r\n";
  }
  return text;
}

ReleaseState LoadReleaseState(System& system, const std::string& path) {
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
  auto state = ParseReleaseState(*text);
  if (!state) {
    Log("release state: " + path + " is not a state file of ours; treated as missing");
    return {};
  }
  return std::move(*state);
}

ReleaseVerdict JudgeRelease(const std::optional<ReleaseInfo>& release, std::string_view product,
                            std::int64_t now, const ReleaseState& state, const Sha256Digest& listHash) {
  if (!release) return ReleaseVerdict::NoSection;
  if (release->product != product) return ReleaseVerdict::OtherProduct;
  if (const auto accepted = state.find(release->product); accepted != state.end()) {
    if (release->serial < accepted->second.serial) return ReleaseVerdict::Older;
    if (release->serial == accepted->second.serial && listHash != accepted->second.listHash)
      return ReleaseVerdict::SameSerialOtherBytes;
  }
  if (now >= release->expires) return ReleaseVerdict::Expired;
  return ReleaseVerdict::Accepted;
}

std::string ReleaseRefusalText(ReleaseVerdict verdict) {
  switch (verdict) {
    case ReleaseVerdict::NoSection:
      return Reason(TextId::ListWithoutRelease);
    case ReleaseVerdict::OtherProduct:
      return Reason(TextId::ListOtherProduct);
    case ReleaseVerdict::Older:
      return Reason(TextId::ListOlder);
    case ReleaseVerdict::SameSerialOtherBytes:
      return Reason(TextId::ListSameSerial);
    case ReleaseVerdict::Expired:
      return Reason(TextId::ListExpired);
    case ReleaseVerdict::Accepted:
      break;
  }
  return "";
}

}  // namespace updater
