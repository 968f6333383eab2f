// Which proxy, if any, carries a request: the routes a chooser gives for a URL, and the logon a proxy may
// ask for. The platform finds the proxy (the environment natively, the user's settings on Windows); the
// HTTP client makes every connection and request itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The routes to try for a URL, in order: a later one is tried only when an earlier proxy cannot be
// reached (a configuration script's fallbacks). An empty list means direct.
class ProxyChooser {
 public:
  virtual ~ProxyChooser() = default;
  virtual std::vector<ProxyRoute> RoutesFor(const Url& url) = 0;
};

// One connection-based logon (Negotiate or NTLM) with the logged-on user's own credentials.
class ProxyLogonExchange {
 public:
  virtual ~ProxyLogonExchange() = default;
  // The token to send, in base64, in answer to the proxy's challenge (base64; empty for the first leg);
  // nullopt when the exchange cannot go on.
  virtual std::optional<std::string> Next(const std::string& challenge) = 0;
};

class ProxyLogon {
 public:
  virtual ~ProxyLogon() = default;
  // An exchange for the scheme as the proxy names it ("Negotiate", "NTLM") with the proxy's host; nullptr
  // when the scheme is not supported here.
  virtual std::unique_ptr<ProxyLogonExchange> Begin(const std::string& scheme,
                                                    const std::string& proxyHost) = 0;
};

}  // namespace updater
