// The release state, Update\release.state: the highest serial the updater has accepted for each product, so
// that a signed list of an older release (a replay) is refused, and so is a list that comes with an accepted
// serial but other bytes. Also the judgement of a signed list's [Release] against that state and the clock.
//
//   Updater release state 1
//   tarsel-browser<TAB>1765890000<TAB>sha-256 of the accepted list's signed bytes
//   rollout bucket<TAB>37
//
// Version 2, written once a root-signed list has raised the epoch or revoked a key (version 1 is still read,
// and still written while neither has happened), adds two fields to each line: the epoch, and the revoked
// release keys' fingerprints, comma separated (the field may be empty).
//
//   Updater release state 2
//   tarsel-browser<TAB>5<TAB>sha-256 ...<TAB>1<TAB>fingerprint,fingerprint
//
// The epoch lets a root key (list_signature.h) reset the serial floor after a release key was stolen and
// used to push the serial out of reach: a list in a higher epoch is taken whatever its serial, one in a
// lower epoch is refused. Only a root-signed list may raise the epoch or name RevokeKeys; a list signed
// with a revoked release key is refused from then on. RevokeKeys names release keys: a root key's
// fingerprint in it is recorded but never refuses a root-signed list.
//
// The bucket line (release/rollout.h) is there once the machine has drawn its bucket, and at most once;
// files written before it existed read as before, with no bucket drawn yet.
// Written only once a list has been accepted. A file that is missing, cannot be read or is not ours counts
// as no state at all: the first valid list is then taken and recorded.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/own_files.h"
#include "base/ports.h"
#include "bytes/crypto.h"
#include "bytes/list_signature.h"
#include "release/update_list.h"

namespace updater {

struct AcceptedRelease {
  std::uint64_t serial = 0;
  Sha256Digest listHash{};
  std::uint64_t epoch = 0;  // the accepted list's Epoch
  // Every key a root-signed list of this product has revoked so far, each once, in the order revoked.
  std::vector<Sha256Digest> revokedKeys{};
  bool operator==(const AcceptedRelease&) const = default;
};

// By product id.
using ReleaseState = std::map<std::string, AcceptedRelease>;

// The machine's rollout bucket, 0 to kRolloutBuckets - 1, as the state file keeps it.
using RolloutBucket = std::optional<std::uint32_t>;

// Nothing when the text is not a whole, well-formed state file of ours. The bucket goes to *bucket when
// asked for.
std::optional<ReleaseState> ParseReleaseState(std::string_view text, RolloutBucket* bucket = nullptr);
std::string FormatReleaseState(const ReleaseState& state, RolloutBucket bucket = std::nullopt);

// The state file's content; empty when there is none, and when it cannot be read or is not ours (the log
// says which). Its bucket goes to *bucket when asked for (none in those cases).
ReleaseState LoadReleaseState(System& system, const std::string& path, RolloutBucket* bucket = nullptr);

enum class ReleaseVerdict {
  Accepted,
  NoSection,
  OtherProduct,
  Older,
  SameSerialOtherBytes,
  Expired,
  RevokedKey,    // signed with a release key a root-signed list revoked
  OlderEpoch,    // an epoch below the accepted one
  NeedsRootKey,  // raises the epoch or names RevokeKeys, and a release key signed it
  OtherChannel,
};

// A signed list's [Release] judged for this build's product and the control file's channel (empty: the
// default one) at now (UTC seconds), against what was accepted before. listHash is the SHA-256 of the
// list's signed bytes, signer the key its signature verified under. With nothing accepted before for the
// product, any epoch is taken (as any serial is).
ReleaseVerdict JudgeRelease(const std::optional<ReleaseInfo>& release, std::string_view product,
                            std::string_view channel, std::int64_t now, const ReleaseState& state,
                            const Sha256Digest& listHash, const TrustedKey& signer);

// Records an accepted release: its serial, list hash and epoch, and the keys it revokes added to those
// revoked before. False when the state held all of that already.
bool RecordRelease(ReleaseState& state, const ReleaseInfo& release, const Sha256Digest& listHash);

// The user's text (GBK) for a verdict other than Accepted.
std::string ReleaseRefusalText(ReleaseVerdict verdict);

}  // namespace updater
