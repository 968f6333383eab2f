// update-pack, the publisher's tool on POSIX systems: its commands (src/pack) over iconv, POSIX files,
// BSD sockets, OpenSSL and the encoder of compressed copies and patches.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy_environment.h"
#include "pack_commands.h"
#include "posix_network.h"
#include "release_variants.h"

int main(int argc, char** argv) {
  const auto system = updater::pack::NewSystemPackSystem();
  const auto crypto = updater::NewSystemCrypto();
  const auto signing = updater::NewSystemSigning();
  updater::PosixNetwork network;
  const auto variants = updater::NewReleaseVariants(*system, *crypto);
  updater::pack::PackPorts ports{*system, *crypto, *signing, network, *variants};
  // As curl: -x names the proxy, else the environment does.
  ports.proxies = [](const std::string* proxyOption) -> std::unique_ptr<updater::ProxyChooser> {
    return std::make_unique<updater::EnvironmentProxyChooser>(
        updater::ProcessEnvironment, proxyOption ? std::optional<std::string>(*proxyOption) : std::nullopt);
  };
  return updater::pack::RunPack(ports, std::vector<std::string>(argv + 1, argv + argc));
}
