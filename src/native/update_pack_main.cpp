// update-pack, the publisher's tool on POSIX systems: its commands (src/pack) over iconv, POSIX files,
// BSD sockets and OpenSSL.
#include <string>
#include <vector>

#include "pack_commands.h"
#include "posix_network.h"

int main(int argc, char** argv) {
  const auto system = updater::pack::NewSystemPackSystem();
  const auto crypto = updater::NewSystemCrypto();
  const auto signing = updater::NewSystemSigning();
  updater::PosixNetwork network;
  return updater::pack::RunPack({*system, *crypto, *signing, network},
                                std::vector<std::string>(argv + 1, argv + argc));
}
