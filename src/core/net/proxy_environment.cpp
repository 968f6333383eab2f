/*
 * Chooses between a proxy and a direct connection for each URL, from environment variables or from
 * one explicit setting that replaces the proxy variables. The constructor looks up and parses the
 * settings once, so a bad one throws before any request; RoutesFor then picks the stored proxy for
 * the URL's scheme and lets the bypass list overrule it. That list stays raw text and is split
 * again on each query: a host that is an IP literal is compared bit by bit, any other by domain
 * suffix. A malformed address entry raises no error, it just fails to match.
 */
#include "net/proxy_environment.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "base/ascii.h"
#include "net/proxy_settings.h"
#include "net/url.h"

namespace updater {

namespace {

[[noreturn]] void Refuse(const std::string& setting, const std::string& why) {
  throw std::invalid_argument("The proxy setting '" + setting + "' cannot be used: " + why);
}

// A dotted quad as inet_pton takes it: four decimal parts of 0 to 255, without leading zeros.
bool AddIpv4(std::string_view text, std::vector<unsigned char>& bytes) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    // The index steps over the dot inside the test, so begin lands on the part's first digit.
    // "1.2.3" fails here, when the fourth part finds the text used up.
    if (part > 0 && (i >= text.size() || text[i++] != '.')) return false;
    const std::size_t begin = i;
    unsigned value = 0;
    // Three digits at most keep value under 1000, so it cannot overflow; a fourth digit is left
    // for the next dot test or the final length test to reject.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - begin < 3)
      value = value * 10 + static_cast<unsigned>(text[i++] - '0');
    if (i == begin || value > 255 || (text[begin] == '0' && i - begin > 1)) return false;
    // Parts taken before a later failure stay in bytes, so the caller has to drop the vector on
    // false, as IpBytes does.
    bytes.push_back(static_cast<unsigned char>(value));
  }
  return i == text.size();
}

// IPv6 groups separated by ':' (none when text is empty); the last one may be a dotted quad when nothing
// follows it.
bool AddIpv6Groups(std::string_view text, bool last, std::vector<unsigned char>& bytes) {
  while (!text.empty()) {
    const std::size_t colon = text.find(':');
    const std::string_view group = text.substr(0, colon);
    if (last && colon == std::string_view::npos && group.find('.') != std::string_view::npos)
      return AddIpv4(group, bytes);
    // IpBytes cuts "::" out beforehand, so an empty group here is a stray ':'. Four hex digits at
    // most keep value within 16 bits.
    if (group.empty() || group.size() > 4) return false;
    unsigned value = 0;
    for (const char c : group) {
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return false;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    bytes.push_back(static_cast<unsigned char>(value >> 8));
    bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    if (text.empty()) return false;  // a trailing ':'
  }
  return true;
}

// An address in network order, 4 or 16 bytes; nothing when text is no IP literal.
std::optional<std::vector<unsigned char>> IpBytes(const std::string& text) {
  std::vector<unsigned char> bytes;
  if (text.find(':') == std::string::npos) {
    if (AddIpv4(text, bytes)) return bytes;
    return std::nullopt;
  }
  // "::" stands for the zero groups that bring the address to 16 bytes, at least one of them.
  const std::size_t gap = text.find("::");
  if (gap == std::string::npos) {
    if (AddIpv6Groups(text, true, bytes) && bytes.size() == 16) return bytes;
    return std::nullopt;
  }
  std::vector<unsigned char> tail;
  // Searching from gap + 1 also catches ":::". The cap of 14 bytes leaves room for at least one
  // zero group.
  if (text.find("::", gap + 1) != std::string::npos ||
      !AddIpv6Groups(std::string_view(text).substr(0, gap), false, bytes) ||
      !AddIpv6Groups(std::string_view(text).substr(gap + 2), true, tail) || bytes.size() + tail.size() > 14)
    return std::nullopt;
  // For "fe80::1", bytes holds fe 80 and tail holds 00 01: the resize fills with zeros up to 14
  // bytes, and the tail completes the 16.
  bytes.resize(16 - tail.size());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

std::string Unbracketed(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

// The entry ("address" or "address/bits") matches the address.
bool AddressMatches(const std::string& entry, const std::vector<unsigned char>& address) {
  const std::size_t slash = entry.find('/');
  const auto network = IpBytes(Unbracketed(entry.substr(0, slash)));
  // Equal lengths keep an IPv4 entry from matching an IPv6 host and keep every index below in
  // range.
  if (!network || network->size() != address.size()) return false;
  std::size_t bits = address.size() * 8;
  if (slash != std::string::npos) {
    const std::string count = entry.substr(slash + 1);
    // The digit test and the cap of three digits mean stoul cannot throw.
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
  // An entry of "." is empty by now and matches nothing; the size test keeps the subtraction below
  // from wrapping.
  if (entry.empty() || entry.size() > host.size()) return false;
  const std::string_view tail = std::string_view(host).substr(host.size() - entry.size());
  if (!EqualsIgnoringAsciiCase(tail, entry)) return false;
  return host.size() == entry.size() || host[host.size() - entry.size() - 1] == '.';
}

// The first of the variables that is set and not empty.
std::optional<std::string> FirstSet(const std::function<std::optional<std::string>(const char*)>& lookup,
                                    std::initializer_list<const char*> names) {
  for (const char* name : names) {
    // A variable set to an empty string counts as unset, so the next name gets its turn.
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
  if (noProxy == "*") return true;
  const std::string bare = Unbracketed(host);
  const auto address = IpBytes(bare);
  std::size_t begin = 0;
  while (begin < noProxy.size()) {
    // Separators in a row give empty entries, which are skipped. After the last entry begin lies
    // past the end, which stops the loop.
    const std::size_t end = std::min(noProxy.find_first_of(", \t", begin), noProxy.size());
    const std::string entry = noProxy.substr(begin, end - begin);
    begin = end + 1;
    if (entry.empty()) continue;
    if (address ? AddressMatches(entry, *address) : NameMatches(entry, bare)) return true;
  }
  return false;
}

EnvironmentProxyChooser::EnvironmentProxyChooser(
    const std::function<std::optional<std::string>(const char*)>& lookup,
    const std::optional<std::string>& explicitProxy) {
  // Read ahead of the early return below, so that the bypass list applies to an explicit proxy
  // too.
  noProxy_ = FirstSet(lookup, {"no_proxy", "NO_PROXY"}).value_or("");
  if (explicitProxy) {
    if (!explicitProxy->empty()) forHttp_ = forHttps_ = ParseProxySetting(*explicitProxy);
    return;
  }
  // An upper-case HTTP_PROXY is not taken: a CGI program finds the request's "Proxy:" header there.
  const auto all = FirstSet(lookup, {"all_proxy", "ALL_PROXY"});
  // The scheme's own variable wins over the one for all schemes, which also steps in when the
  // former is set but empty.
  if (const auto http = FirstSet(lookup, {"http_proxy"}).value_or(all.value_or("")); !http.empty())
    forHttp_ = ParseProxySetting(http);
  if (const auto https = FirstSet(lookup, {"https_proxy", "HTTPS_PROXY"}).value_or(all.value_or(""));
      !https.empty())
    forHttps_ = ParseProxySetting(https);
}

// Gives exactly one route: a direct one is not added as a fallback behind the proxy.
std::vector<ProxyRoute> EnvironmentProxyChooser::RoutesFor(const Url& url) {
  const std::optional<ProxyServer>& proxy = url.Secure() ? forHttps_ : forHttp_;
  if (!proxy || NoProxyMatches(noProxy_, url.host)) return {ProxyRoute::Direct()};
  return {ProxyRoute::Through(*proxy)};
}

std::optional<std::string> ProcessEnvironment(const char* name) {
  // Copied into a string below, since a later change to the environment may invalidate the
  // pointer.
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace updater
