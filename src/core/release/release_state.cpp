/*
 * Reads and writes the release state as text and judges a signed list's release against it.
 * LoadReleaseState passes the file's content to ParseReleaseState, which takes the whole text or
 * nothing, and FormatReleaseState produces the text that parser reads. JudgeRelease changes
 * nothing, while RecordRelease overwrites the product's entry without comparing serials or epochs,
 * so a list has to be judged before it is recorded. The recorded entry is the floor for the next
 * judgement of that product.
 */
#include "release/release_state.h"

#include <algorithm>
#include <array>

#include "base/catalogue.h"
#include "base/support_log.h"

namespace updater {
namespace {

constexpr std::string_view kMarker = "Updater release state 1";
constexpr std::string_view kMarkerWithKeys = "Updater release state 2";
// Not a product id (it has a blank), so it can never be taken for one.
constexpr std::string_view kBucketName = "rollout bucket";
// Far more than one line per product needs; a larger file is not ours.
constexpr std::uint64_t kStateCapBytes = 64 * 1024;

// The line's fields split at tabs; nothing unless there are exactly count (at most 5).
std::optional<std::array<std::string_view, 5>> Fields(std::string_view line, std::size_t count) {
  std::array<std::string_view, 5> fields;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t tab = line.find('\t');
    // A tab has to follow each field but the last. With count 3, a line with one tab stops at i =
    // 1 because none is left, and a line with three tabs stops at i = 2 because one is left over.
    // A field itself may be empty here.
    if ((tab == std::string_view::npos) != (i + 1 == count)) return std::nullopt;
    fields[i] = line.substr(0, tab);
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  return fields;
}

// A product's line: in version 1 its serial and list hash, in version 2 also its epoch and revoked keys.
bool ParseLine(std::string_view line, bool withKeys, ReleaseState& state) {
  const auto fields = Fields(line, withKeys ? 5 : 3);
  if (!fields) return false;
  const auto serial = ParseDecimal((*fields)[1], 19);
  const auto hash = ParseSha256Hex((*fields)[2]);
  if (!IsProductId((*fields)[0]) || !serial || !hash) return false;
  AcceptedRelease accepted{*serial, *hash};
  if (withKeys) {
    const auto epoch = ParseDecimal((*fields)[3], 19);
    // An empty fifth field passes and adds no keys, as AddFingerprints accepts empty text.
    if (!epoch || !AddFingerprints((*fields)[4], accepted.revokedKeys)) return false;
    accepted.epoch = *epoch;
  }
  // emplace does not replace, so a second line for the same product gives false and the caller
  // refuses the whole text.
  return state.emplace(std::string((*fields)[0]), std::move(accepted)).second;
}

// The bucket line; false when the line is one but malformed, or a second one.
bool ReadBucketLine(std::string_view line, RolloutBucket* bucket) {
  const auto fields = Fields(line, 2);
  // Two digits at most keep the value within 0 to 99, which is the range below kRolloutBuckets.
  const auto value = fields ? ParseDecimal((*fields)[1], 2) : std::nullopt;
  // *bucket asks whether a bucket is set, not what it is, so a second line is refused after bucket
  // 0 too.
  if (!value || *bucket) return false;
  *bucket = static_cast<std::uint32_t>(*value);
  return true;
}

}  // namespace

std::optional<ReleaseState> ParseReleaseState(std::string_view text, RolloutBucket* bucket) {
  ReleaseState state;
  std::optional<bool> withKeys;  // known from the first line
  RolloutBucket foundBucket;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;  // every line ends, the last one too
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 2);
    // The first line has to be a marker. It decides for all product lines whether they need 3 or 5
    // fields.
    if (!withKeys) {
      if (line != kMarker && line != kMarkerWithKeys) return std::nullopt;
      withKeys = line == kMarkerWithKeys;
    } else if (line.starts_with(std::string(kBucketName) + "\t")) {
      if (!ReadBucketLine(line, &foundBucket)) return std::nullopt;
    } else if (!ParseLine(line, *withKeys, state)) {
      return std::nullopt;
    }
  }
  // Empty text never enters the loop and is refused here, whereas a marker line alone is a valid
  // state with no products.
  if (!withKeys) return std::nullopt;
  // Reached only when each line has parsed, so a refused text leaves the caller's *bucket as it
  // was.
  if (bucket) *bucket = foundBucket;
  return state;
}

std::string FormatReleaseState(const ReleaseState& state, RolloutBucket bucket) {
  // The marker governs all lines, so one product with an epoch or a revoked key puts the whole
  // file into version 2. The other products then get epoch 0 and an empty key field.
  const bool withKeys = std::any_of(state.begin(), state.end(), [](const auto& entry) {
    return entry.second.epoch != 0 || !entry.second.revokedKeys.empty();
  });
  std::string text = std::string(withKeys ? kMarkerWithKeys : kMarker) + "\r\n";
  for (const auto& [product, accepted] : state) {
    text += product + "\t" + std::to_string(accepted.serial) + "\t" + HexOf(accepted.listHash);
    if (withKeys) {
      text += "\t" + std::to_string(accepted.epoch) + "\t";
      std::string_view separator;
      for (const Sha256Digest& key : accepted.revokedKeys) {
        text += std::string(separator) + HexOf(key);
        separator = ",";
      }
    }
    text += "\r\n";
  }
  if (bucket) text += std::string(kBucketName) + "\t" + std::to_string(*bucket) + "\r\n";
  return text;
}

ReleaseState LoadReleaseState(System& system, const std::string& path, RolloutBucket* bucket) {
  if (!system.FileExists(path)) {
    Log("release state: none yet");
    return {};
  }
  const auto text = ReadFileWithin(system, path, kStateCapBytes);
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
                            const Sha256Digest& listHash, const TrustedKey& signer) {
  if (!release) return ReleaseVerdict::NoSection;
  if (release->product != product) return ReleaseVerdict::OtherProduct;
  if (release->channel != channel) return ReleaseVerdict::OtherChannel;
  const bool root = signer.role == KeyRole::Root;
  // Stands before the lookup so that it also holds for a product with no entry yet.
  if (!root && !release->revokedKeys.empty()) return ReleaseVerdict::NeedsRootKey;
  // Say epoch 1 and serial 50 were accepted. In epoch 1, serial 49 is Older, and serial 50 passes
  // only with the same list hash, so the same list can be taken again. A root-signed list in epoch
  // 2 passes even with serial 3.
  if (const auto found = state.find(release->product); found != state.end()) {
    const AcceptedRelease& accepted = found->second;
    if (!root && std::count(accepted.revokedKeys.begin(), accepted.revokedKeys.end(), signer.fingerprint))
      return ReleaseVerdict::RevokedKey;
    if (release->epoch < accepted.epoch) return ReleaseVerdict::OlderEpoch;
    if (release->epoch > accepted.epoch && !root) return ReleaseVerdict::NeedsRootKey;
    // A higher epoch starts the serials afresh.
    if (release->epoch == accepted.epoch && release->serial < accepted.serial) return ReleaseVerdict::Older;
    if (release->epoch == accepted.epoch && release->serial == accepted.serial &&
        listHash != accepted.listHash)
      return ReleaseVerdict::SameSerialOtherBytes;
  }
  // The second given by Expires already counts as expired. As this comes last, a list that is both
  // older and expired is reported as Older.
  if (now >= release->expires) return ReleaseVerdict::Expired;
  return ReleaseVerdict::Accepted;
}

bool RecordRelease(ReleaseState& state, const ReleaseInfo& release, const Sha256Digest& listHash) {
  // Asked before operator[] below, which inserts a default entry for a new product and would make
  // it look known.
  const bool known = state.count(release.product) != 0;
  AcceptedRelease& accepted = state[release.product];
  const std::size_t revoked = accepted.revokedKeys.size();
  const bool same = known && accepted.serial == release.serial && accepted.listHash == listHash &&
                    accepted.epoch == release.epoch;
  accepted.serial = release.serial;
  accepted.listHash = listHash;
  accepted.epoch = release.epoch;
  // Keys are only added: a later list that names none, even in a higher epoch, leaves the earlier
  // ones revoked.
  for (const Sha256Digest& key : release.revokedKeys) {
    if (!std::count(accepted.revokedKeys.begin(), accepted.revokedKeys.end(), key))
      accepted.revokedKeys.push_back(key);
  }
  // Since no key is ever removed here, a changed count is enough to show that one was added.
  return !same || accepted.revokedKeys.size() != revoked;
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
    case ReleaseVerdict::RevokedKey:
      return Reason(TextId::ListRevokedKey);
    case ReleaseVerdict::OlderEpoch:
      return Reason(TextId::ListOlderEpoch);
    case ReleaseVerdict::NeedsRootKey:
      return Reason(TextId::ListNeedsRootKey);
    case ReleaseVerdict::OtherChannel:
      return Reason(TextId::ListOtherChannel);
    case ReleaseVerdict::Accepted:
      break;
  }
  return "";
}

}  // namespace updater
