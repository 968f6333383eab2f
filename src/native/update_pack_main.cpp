// update-pack, the publisher's tool on POSIX systems: its commands (src/pack) over iconv, POSIX files,
// BSD sockets, OpenSSL and the encoder of compressed copies and patches.
#include <string>
#include <vector>

#include "pack_commands.h"
#include "posix_network.h"
#include "release_variants.h"

int main(int argc, char** argv) {
  const auto system = updater::pack::NewSystemPackSystem();
  const auto crypto = updater::NewSystemCrypto();
  const auto signing = updater::NewSystemSigning();
  updater::PosixNetwork network;
  const auto variants = updater::NewReleaseVariants(*crypto);
  return updater::pack::RunPack({*system, *crypto, *signing, network, variants.get()},
                                std::vector<std::string>(argv + 1, argv + argc));
}
