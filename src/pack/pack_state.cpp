/*
 * Turns an update list into a release state: the list is read whole, parsed for its release and
 * recorded with its hash, and the state is written last, so a refused list leaves STATE_FILE
 * untouched.
 */
#include "pack_state.h"

#include <string>

#include "base/bounds.h"
#include "release/release_state.h"
#include "release/update_list.h"

namespace updater::pack {

int State(PackPorts& ports, const std::vector<std::string>& args) {
  if (args.size() != 3 || args[1] != "-o") throw UsageError("state takes LIST -o STATE_FILE");
  PackSystem& system = ports.system;
  if (!system.IsFile(args[0])) throw UsageError("LIST " + args[0] + " is not a file");
  std::string list;
  system.ReadPieces(args[0], [&](std::string_view piece) {
    // Checked before the piece is added, so the text held never outgrows the cap; a list of
    // exactly kListCapBytes passes.
    if (list.size() + piece.size() > kListCapBytes)
      throw std::runtime_error(args[0] + " is larger than an update list may be (1 MiB)");
    list += piece;
  });
  const std::optional<ReleaseInfo> release = ParseUpdateList(list).release;
  if (!release)
    throw std::runtime_error(args[0] + " has no [Release] section (make writes one with --product)");
  // The list's epoch and revoked keys too: the installer's state starts where its list stands.
  ReleaseState state;
  // Hashes the bytes as read, not the parsed release: even a changed line ending gives another
  // hash.
  RecordRelease(state, *release, Sha256Of(ports.crypto, list));
  system.WriteWhole(args[2], FormatReleaseState(state));
  system.Out("state    " + Show(system, release->product) + " serial " + std::to_string(release->serial) +
             " written to " + args[2] + " (install it as Update\\release.state)\n");
  return 0;
}

}  // namespace updater::pack
