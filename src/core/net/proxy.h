// Which proxy, if any, carries a request: the routes a chooser gives for a URL, and the logon a proxy may
// ask for. The platform finds the proxy (the environment natively, the user's settings on Windows); the
// HTTP client makes every connection and request itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ports.h"
#include "net/url.h"

namespace updater {

struct ProxyServer {
  std::string host;  // without brackets for an IPv6 literal
  std::uint16_t port = 8080;
  // Basic credentials carried by the setting; empty user: none.
  std::string user;
  std::string password;
};

// One way to reach an origin: through a proxy, or direct when there is none.
struct ProxyRoute {
  std::optional<ProxyServer> proxy;

  static ProxyRoute Direct() { return {}; }
  static ProxyRoute Through(ProxyServer server) { return {std::move(server)}; }
};

}  // namespace updater
