// update-pack.exe, the publisher's tool on Windows: its commands (src/pack) over UTF-16 files and console,
// Winsock and Schannel, and CNG. The command line arrives in UTF-16 and goes on in UTF-8.
#include <string>
#include <vector>

#include "pack_commands.h"
#include "win32_pack_system.h"
#include "winsock_network.h"

int wmain(int argc, wchar_t** argv) {
  const auto system = updater::pack::NewSystemPackSystem();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    auto arg = updater::pack::WideToUtf8(argv[i]);
    if (!arg) {
      system->Err("update-pack: argument " + std::to_string(i) + " is not well-formed UTF-16\n");
      return 2;
    }
    args.push_back(std::move(*arg));
  }
  try {
    const auto crypto = updater::NewSystemCrypto();
    const auto signing = updater::NewSystemSigning();
    updater::win::WinsockNetwork network;
    return updater::pack::RunPack({*system, *crypto, *signing, network}, std::move(args));
  } catch (const std::exception& error) {
    system->Err(std::string("update-pack: ") + error.what() + "\n");
    return 1;
  }
}
