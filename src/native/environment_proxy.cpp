#include "environment_proxy.h"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "errors.h"
#include "gbk.h"
#include "url.h"

namespace updater {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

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

std::string Unbracketed(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

// The entry ("address" or "address/bits") matches the address.
bool AddressMatches(const std::string& entry, const std::vector<unsigned char>& address) {
  const std::size_t slash = entry.find('/');
  const auto network = IpBytes(Unbracketed(entry.substr(0, slash)));
  if (!network || network->size() != address.size()) return false;
  std::size_t bits = address.size() * 8;
  if (slash != std::string::npos) {
    const std::string count = entry.substr(slash + 1);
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
  std::string rest = setting;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string::npos) {
    if (!EqualsIgnoringAsciiCase(rest.substr(0, scheme), "http"))
      Refuse(setting, "only http:// proxies are supported");
    rest.erase(0, scheme + 3);
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  ProxyServer server;
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) {
    const std::string userInfo = authority.substr(0, at);
    const std::size_t colon = userInfo.find(':');
    server.user = PercentDecoded(userInfo.substr(0, colon));
    if (colon != std::string::npos) server.password = PercentDecoded(userInfo.substr(colon + 1));
    authority.erase(0, at + 1);
  }
  // Host and port as a URL's; without a port, curl's 1080.
  try {
    const Url parsed = ParseUrl("http://" + authority);
    server.host = parsed.host;
    const std::size_t bracket = authority.rfind(']');
    const bool portGiven =
        authority.find(':', bracket == std::string::npos ? 0 : bracket) != std::string::npos;
    server.port = portGiven ? parsed.port : 1080;
  } catch (const HttpError& error) {
    Refuse(setting, error.what());
  }
  return server;
}

bool NoProxyMatches(const std::string& noProxy, const std::string& host) {
  if (noProxy == "*") return true;
  const std::string bare = Unbracketed(host);
  const auto address = IpBytes(bare);
  std::size_t begin = 0;
  while (begin < noProxy.size()) {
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
  noProxy_ = FirstSet(lookup, {"no_proxy", "NO_PROXY"}).value_or("");
  if (explicitProxy) {
    if (!explicitProxy->empty()) forHttp_ = forHttps_ = ParseProxySetting(*explicitProxy);
    return;
  }
  // An upper-case HTTP_PROXY is not taken: a CGI program finds the request's "Proxy:" header there.
  const auto all = FirstSet(lookup, {"all_proxy", "ALL_PROXY"});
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

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace updater
