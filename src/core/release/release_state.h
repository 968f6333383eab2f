// The release state, Update\release.state: the highest serial the updater has accepted for each product, so
// that a signed list of an older release (a replay) is refused, and so is a list that comes with an accepted
// serial but other bytes. Also the judgement of a signed list's [Release] against that state and the clock.
//
//   Updater release state 1
//   tarsel-browser<TAB>1765890000<TAB>sha-256 of the accepted list's signed bytes
//
// Written only once a list has been accepted. A file that is missing, cannot be read or is not ours counts
// as no state at all: the first valid list is then taken and recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/own_files.h"
#include "base/ports.h"
#include "bytes/crypto.h"
#include "release/update_list.h"

namespace updater {

struct AcceptedRelease {
  std::uint64_t serial = 0;
  Sha256Digest listHash{};
  bool operator==(const AcceptedRelease&) const = default;
};

// By product id.
using ReleaseState = std::map<std::string, AcceptedRelease>;

// Nothing when the text is not a whole, well-formed state file of ours.
std::optional<ReleaseState> ParseReleaseState(std::string_view text);
std::string FormatReleaseState(const ReleaseState& state);

// The state file's content; empty when there is none, and when it cannot be read or is not ours (the log
// says which).
ReleaseState LoadReleaseState(System& system, const std::string& path);

enum class ReleaseVerdict { Accepted, NoSection, OtherProduct, Older, SameSerialOtherBytes, Expired };

// A signed list's [Release] judged for this build's product at now (UTC seconds), against what was accepted
// before. listHash is the SHA-256 of the list's signed bytes.
ReleaseVerdict JudgeRelease(const std::optional<ReleaseInfo>& release, std::string_view product,
                            std::int64_t now, const ReleaseState& state, const Sha256Digest& listHash);

// The user's text (GBK) for a verdict other than Accepted.
std::string ReleaseRefusalText(ReleaseVerdict verdict);

}  // namespace updater
