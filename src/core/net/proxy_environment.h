// The proxy of the command-line tools, chosen as curl chooses it: -x names one; otherwise http_proxy (lower
// case only), https_proxy or HTTPS_PROXY, then all_proxy or ALL_PROXY; no_proxy or NO_PROXY lists the hosts
// that go direct either way. update-pack.exe takes -x (and no_proxy) alike.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/proxy.h"

namespace updater {

// A proxy setting as curl takes it: "[http://][user[:password]@]host[:port][/]", the port 1080 when none is
// given, user and password percent-decoded. Throws std::invalid_argument naming the setting when it is
// something else (another scheme, no host, a bad port).
ProxyServer ParseProxySetting(const std::string& setting);

// True when no_proxy's value sends the host direct: "*" alone matches every host; otherwise each entry of the
// list (commas or blanks between them) matches the host itself or, as a domain, its subdomains (a leading
// dot changes nothing); an IP literal matches the same address, or an address within a prefix ("10.0.0.0/8").
// Ports are not part of the match.
bool NoProxyMatches(const std::string& noProxy, const std::string& host);

class EnvironmentProxyChooser : public ProxyChooser {
 public:
  // lookup gives a variable's value, nullopt when unset. explicitProxy is -x's value: it replaces the
  // variables that name a proxy; an empty one means no proxy at all. Throws std::invalid_argument for a
  // setting that cannot be used, before any request.
  EnvironmentProxyChooser(const std::function<std::optional<std::string>(const char*)>& lookup,
                          const std::optional<std::string>& explicitProxy);

  std::vector<ProxyRoute> RoutesFor(const Url& url) override;

 private:
  std::optional<ProxyServer> forHttp_;
  std::optional<ProxyServer> forHttps_;
  std::string noProxy_;
};

// The process's own environment, for the chooser's lookup.
std::optional<std::string> ProcessEnvironment(const char* name);

}  // namespace updater
