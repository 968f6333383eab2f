/*
 * Chooses between a proxy and a direct connection for a URL, following the usual proxy environment
 * variables. The chooser's constructor reads the variables once through the lookup it is given and
 * parses them into one optional proxy per scheme. RoutesFor then only picks by scheme and tests
 * the host against the no-proxy list. A setting that does not parse throws std::invalid_argument
 * from the constructor, before any route is asked for.
 */
#include "environment_proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "gbk.h"
#include "proxy_settings.h"
#include "url.h"

namespace updater {

namespace {

[[noreturn]] void Refuse(const std::string& setting, const std::string& why) {
  throw std::invalid_argument("The proxy setting '" + setting + "' cannot be used: " + why);
}

// An address in network order, 4 or 16 bytes; nothing when text is no IP literal.
std::optional<std::vector<unsigned char>> IpBytes(const std::string& text) {
  std::array<unsigned char, 16> bytes{};
  if (inet_pton(AF_INET, text.c_str(), bytes.data()) == 1)
    return std::vector<unsigned char>(bytes.begin(), bytes.begin() + 4);
  if (inet_pton(AF_INET6, text.c_str(), bytes.data()) == 1)
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  return std::nullopt;
}

// Takes "[::1]" to "::1", since inet_pton accepts no brackets.
std::string Unbracketed(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

// The entry ("address" or "address/bits") matches the address.
bool AddressMatches(const std::string& entry, const std::vector<unsigned char>& address) {
  const std::size_t slash = entry.find('/');
  const auto network = IpBytes(Unbracketed(entry.substr(0, slash)));
  // An IPv4 entry never matches an IPv6 address or the reverse, as their lengths of 4 and 16 bytes
  // differ.
  if (!network || network->size() != address.size()) return false;
  std::size_t bits = address.size() * 8;
  if (slash != std::string::npos) {
    const std::string count = entry.substr(slash + 1);
    // At most three digits are let through, so std::stoul can neither fail nor overflow.
    if (count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos)
      return false;
    bits = std::stoul(count);
    if (bits > address.size() * 8) return false;
  }
  for (std::size_t i = 0; i < bits; ++i) {
    const unsigned char mask = static_cast<unsigned char>(0x80u >> (i % 8));
    if (((*network)[i / 8] & mask) != (address[i / 8] & mask)) return false;
  }
  return true;
}

bool NameMatches(std::string entry, std::string host) {
  if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
  if (!entry.empty() && entry.back() == '.') entry.pop_back();
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (entry.empty() || entry.size() > host.size()) return false;
  const std::string_view tail = std::string_view(host).substr(host.size() - entry.size());
  if (!EqualsIgnoringAsciiCase(tail, entry)) return false;
  return host.size() == entry.size() || host[host.size() - entry.size() - 1] == '.';
}

// The first of the variables that is set and not empty.
std::optional<std::string> FirstSet(const std::function<std::optional<std::string>(const char*)>& lookup,
                                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (auto value = lookup(name); value && !value->empty()) return value;
  }
  return std::nullopt;
}

}  // namespace

ProxyServer ParseProxySetting(const std::string& setting) {
  // curl's port when none is given.
  std::optional<ProxyServer> server = ParseProxyAddress(setting, 1080);
  if (!server)
    Refuse(setting, "it is not [http://][user[:password]@]host[:port] (only http:// proxies are supported)");
  return std::move(*server);
}

bool NoProxyMatches(const std::string& noProxy, const std::string& host) {
  // The star works only as the whole value; inside a list it is compared as an ordinary name.
  if (noProxy == "*") return true;
  const std::string bare = Unbracketed(host);
  const auto address = IpBytes(bare);
  std::size_t begin = 0;
  while (begin < noProxy.size()) {
    const std::size_t end = std::min(noProxy.find_first_of(", \t", begin), noProxy.size());
    const std::string entry = noProxy.substr(begin, end - begin);
    begin = end + 1;
    if (entry.empty()) continue;
    // A host given as an address is tested only against address entries, and a name only against
    // names; no name is resolved here.
    if (address ? AddressMatches(entry, *address) : NameMatches(entry, bare)) return true;
  }
  return false;
}

EnvironmentProxyChooser::EnvironmentProxyChooser(
    const std::function<std::optional<std::string>(const char*)>& lookup,
    const std::optional<std::string>& explicitProxy) {
  // Read before the explicit proxy is looked at, so the exceptions hold for that one too.
  noProxy_ = FirstSet(lookup, {"no_proxy", "NO_PROXY"}).value_or("");
  if (explicitProxy) {
    // An explicit but empty proxy means direct connections: the proxy variables are not consulted.
    if (!explicitProxy->empty()) forHttp_ = forHttps_ = ParseProxySetting(*explicitProxy);
    return;
  }
  // An upper-case HTTP_PROXY is not taken: a CGI program finds the request's "Proxy:" header there.
  const auto all = FirstSet(lookup, {"all_proxy", "ALL_PROXY"});
  // An http_proxy that is unset or empty falls back to all_proxy, and without that the scheme
  // stays without a proxy.
  if (const auto http = FirstSet(lookup, {"http_proxy"}).value_or(all.value_or("")); !http.empty())
    forHttp_ = ParseProxySetting(http);
  if (const auto https = FirstSet(lookup, {"https_proxy", "HTTPS_PROXY"}).value_or(all.value_or(""));
      !https.empty())
    forHttps_ = ParseProxySetting(https);
}

std::vector<ProxyRoute> EnvironmentProxyChooser::RoutesFor(const Url& url) {
  const std::optional<ProxyServer>& proxy = url.Secure() ? forHttps_ : forHttp_;
  if (!proxy || NoProxyMatches(noProxy_, url.host)) return {ProxyRoute::Direct()};
  return {ProxyRoute::Through(*proxy)};
}

// Keeps an unset variable apart from an empty one, and copies the value because a later change to
// the environment may invalidate getenv's pointer.
std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace updater
