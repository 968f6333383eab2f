// The smaller forms of a release's files, as update-pack makes them beside each file and checks them where
// they are served: a compressed copy and patches from earlier releases, listed in [Variants].
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bytes/crypto.h"
#include "net/http.h"
#include "pack_system.h"
#include "release/update_list.h"
#include "variants_port.h"

namespace updater {

// A compressed copy must save at least this share of the file to be worth a line and a request.
inline constexpr double kCompressedAtMost = 0.95;

// Writes beside releaseDir/relative (a '/'-separated path, entry its name in the list) the compressed copy
// when it saves enough, and a patch from each earlier release in which the file differs, when the patch is
// smaller than the cheapest other form. Each is applied once before it is kept, so that a faulty one is never
// published. Returns what it wrote, for [Variants].
FileVariants WriteVariants(pack::PackSystem& system, Crypto& crypto, const std::string& releaseDir,
                           const std::string& relative, const std::string& entry, const ListedFile& listed,
                           const std::vector<std::string>& previousDirs);

// Fetches each variant of entry from base, checks its size and hash, and applies it: the compressed copy
// always, a patch when one of previousDirs holds (at relative, '/'-separated) the version it starts from.
// Reports each fault through problem and each good variant on stdout.
void CheckVariants(pack::PackSystem& system, HttpClient& client, Crypto& crypto, const std::string& base,
                   const std::string& entry, const std::string& relative, const ListedFile& listed,
                   const FileVariants& variants, const std::vector<std::string>& previousDirs,
                   const std::function<void(const std::string&)>& problem);

// The port update-pack's commands ask for variants through, over the functions above and system's files.
std::unique_ptr<pack::VariantsPort> NewReleaseVariants(pack::PackSystem& system, Crypto& crypto);

}  // namespace updater
