// A listed file fetched the cheapest way the list offers: a patch from the installed copy, then the
// compressed copy. Each variant is checked against its own size and hash as it arrives, and what it makes
// against the [Files] value before it is staged; the plain file is the caller's last resort.
#pragma once

#include <optional>
#include <string>

#include "base/ports.h"
#include "bytes/crypto.h"
#include "release/update_list.h"
#include "run/download.h"

namespace updater {

struct VariantTarget {
  std::string baseUrl;    // the list's URL
  std::string name;       // the entry
  std::string installed;  // the installed copy a patch starts from
  std::string staged;     // where the result goes
  ListedFile listed;      // what the result must be
  // The installed copy's SHA-256, when it could be read; no patch is tried without it.
  std::optional<Sha256Digest> installedHash;
};

// True when a variant staged the listed file. Every failure is logged and leads to the next variant; none
// shows a box. Leaves no download of a variant behind.
bool FetchByVariant(FileFetcher& fetcher, System& system, Crypto& crypto, const VariantTarget& target,
                    const FileVariants& variants);

// Once the listed file is staged, by whatever way, the partial variants an interrupted try kept for a later
// run are of no more use: removes them (a failure is logged).
void DiscardVariantPartials(System& system, const VariantTarget& target);

}  // namespace updater
