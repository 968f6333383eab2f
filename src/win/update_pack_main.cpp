// update-pack.exe, the publisher's tool on Windows: its commands (src/pack) over UTF-16 files and console,
// Winsock and Schannel, CNG and the encoder of compressed copies and patches. The command line arrives in
// UTF-16 and goes on in UTF-8.
#include <memory>
#include <string>
#include <vector>

#include "net/proxy_environment.h"
#include "pack_commands.h"
#include "proxy_discovery.h"
#include "release_variants.h"
#include "utf8_text.h"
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
    const auto variants = updater::NewReleaseVariants(*system, *crypto);
    updater::pack::PackPorts ports{*system, *crypto, *signing, network, *variants};
    // -x names the proxy as natively (no_proxy still applies); without it, the user's settings as Update.exe
    // reads them.
    ports.proxies = [](const std::string* proxyOption) -> std::unique_ptr<updater::ProxyChooser> {
      if (proxyOption)
        return std::make_unique<updater::EnvironmentProxyChooser>(updater::ProcessEnvironment, *proxyOption);
      return std::make_unique<updater::win::SystemProxyChooser>();
    };
    return updater::pack::RunPack(ports, std::move(args));
  } catch (const std::exception& error) {
    system->Err(std::string("update-pack: ") + error.what() + "\n");
    return 1;
  }
}
