/*
 * Turns proxy setting text and configuration script answers into an ordered list of routes for a
 * URL. RoutesFor serves repeated questions from a cache under a lock and calls Choose on a miss;
 * Choose takes the script's answer when there is one and otherwise the fixed setting, to which the
 * bypass list applies. Both ways lead through ParseProxyAddress, so an address is read by the same
 * rules wherever it came from. Text that cannot be used yields no route instead of an exception,
 * and an empty list means a direct connection.
 */
#include "net/proxy_settings.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/ascii.h"
#include "base/bounds.h"
#include "base/support_log.h"

namespace updater {
namespace {

// The entries of a list separated by any of the separators, empty ones left out.
std::vector<std::string_view> Entries(std::string_view list, std::string_view separators) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  // The bound is inclusive so that a list ending in a separator gets one last, empty entry, which
  // is dropped. With "a;b" start goes 0, 2, 4, and 4 is past the size of 3.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find_first_of(separators, start), list.size());
    const std::string_view entry = TrimSpaceTabAndLineEnds(list.substr(start, end - start));
    if (!entry.empty()) entries.push_back(entry);
    start = end + 1;
  }
  return entries;
}

constexpr std::string_view kBlanks = " \t\r\n";

// Windows' settings mean port 80 when an address names none.
constexpr std::uint16_t kWindowsProxyPort = 80;

std::optional<std::uint16_t> PortNumber(std::string_view digits) {
  // Five digits at most keep the value at 99999 or less, so the sum below cannot overflow before
  // the range check. Leading zeros are accepted: "00080" is 80.
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = AsciiLower(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

// "%XX" decoded; a '%' not followed by two hex digits stays as it is.
std::string PercentDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so "%4" at the end is copied as it stands, while
    // "a%40b" becomes "a@b".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// The views point into the text that was split, which must outlive them. "host:" gives a port that
// is present but empty; PortNumber turns that down, so it does not count as an address without a
// port.
struct HostPort {
  std::string_view host;
  std::optional<std::string_view> port;  // the digits after the host's ':', when there is one
};

// "host", "host:port", "[v6]", "[v6]:port"; an unbracketed IPv6 literal is all host.
std::optional<HostPort> SplitHostPort(std::string_view text) {
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    HostPort parts{text.substr(1, close - 1), std::nullopt};
    const std::string_view rest = text.substr(close + 1);
    if (rest.empty()) return parts;
    if (!rest.starts_with(':')) return std::nullopt;
    parts.port = rest.substr(1);
    return parts;
  }
  const std::size_t colon = text.find(':');
  // A second colon marks an IPv6 literal, so "::1:8080" is all host; a port after such an address
  // needs the bracketed form.
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return HostPort{text, std::nullopt};
  }
  return HostPort{text.substr(0, colon), text.substr(colon + 1)};
}

// Splits "scheme://rest" into the lower-case scheme and the rest; no scheme: empty.
std::pair<std::string, std::string_view> SplitScheme(std::string_view text) {
  const std::size_t mark = text.find("://");
  if (mark == std::string_view::npos) return {"", text};
  std::string scheme;
  for (char c : text.substr(0, mark)) scheme += AsciiLower(c);
  return {scheme, text.substr(mark + 3)};
}

// '*' matches any run of characters; the rest compares without case. Iterative, so a pattern of many
// stars costs at most pattern times text steps.
bool WildcardMatches(std::string_view pattern, std::string_view text) {
  // starAt is the latest star and resumeAt the text position where its run currently ends. On a
  // mismatch the run grows by one character and matching restarts after the star: "*.lan" against
  // "a.b.lan" first tries the dot at 1, fails on 'b', and succeeds from the dot at 3.
  std::size_t p = 0, t = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = t;
    } else if (p < pattern.size() && AsciiLower(pattern[p]) == AsciiLower(text[t])) {
      ++p;
      ++t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up here; stars left over match an empty run, but any other character left in
  // the pattern means no match.
  return p == pattern.size();
}

bool BypassEntryMatches(std::string_view entry, const Url& url) {
  if (EqualsIgnoringAsciiCase(entry, "<local>")) {
    // The colon test keeps IPv6 literals out: "::1" has no dot either, yet is no local name.
    return url.host.find('.') == std::string::npos && url.host.find(':') == std::string::npos;
  }
  const auto [scheme, rest] = SplitScheme(entry);
  // SplitScheme has put the entry's scheme in lower case and the comparison is exact, so
  // url.scheme must be in lower case too.
  if (!scheme.empty() && scheme != url.scheme) return false;
  std::string_view address = rest;
  while (address.ends_with('/')) address.remove_suffix(1);
  const std::optional<HostPort> parts = SplitHostPort(address);
  if (!parts || parts->host.empty()) return false;
  if (parts->port) {
    const std::optional<std::uint16_t> port = PortNumber(*parts->port);
    if (!port || *port != url.port) return false;
  }
  return WildcardMatches(parts->host, url.host);
}

std::string UpperWord(std::string_view word) {
  return AsciiUpper(word);
}

}  // namespace

std::optional<ProxyServer> ParseProxyAddress(std::string_view text, std::uint16_t defaultPort) {
  const auto [scheme, rest] = SplitScheme(TrimSpaceTabAndLineEnds(text));
  if (!scheme.empty() && scheme != "http") return std::nullopt;
  // The cut comes before the search for '@', so a '/', '?' or '#' in a password has to be
  // percent-encoded to survive.
  std::string_view address = rest.substr(0, rest.find_first_of("/?#"));
  ProxyServer server;
  // The last '@' ends the user info, so "u:p@ss@host" still gives the password "p@ss" and the host
  // "host".
  const std::size_t at = address.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = address.substr(0, at);
    const std::size_t colon = userinfo.find(':');
    // Splitting comes before decoding, so an encoded colon can be part of the name: "a%3Ab:c" is
    // user "a:b" with password "c". Without a colon the whole text is the user.
    server.user = PercentDecoded(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) server.password = PercentDecoded(userinfo.substr(colon + 1));
    address = address.substr(at + 1);
  }
  const std::optional<HostPort> parts = SplitHostPort(address);
  if (!parts || parts->host.empty()) return std::nullopt;
  // A '=' or ';' here shows that a piece of a settings list was passed as one address: "http=a:1"
  // would otherwise become a host called "http=a". The unsigned cast keeps bytes from 0x80 up from
  // counting as control characters.
  for (char c : parts->host) {
    if (IsSpaceTabOrLineEnd(c) || c == '@' || c == '=' || c == ';' || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;
    }
  }
  server.host = std::string(parts->host);
  server.port = defaultPort;
  if (parts->port) {
    const std::optional<std::uint16_t> port = PortNumber(*parts->port);
    // A port that is named but invalid spoils the address; the default is only for an address that
    // names none.
    if (!port) return std::nullopt;
    server.port = *port;
  }
  return server;
}

std::optional<ProxyServer> FixedProxyFor(std::string_view setting, std::string_view scheme) {
  // The first entry of each sort counts. The loop goes on after finding an unnamed one, since a
  // named one may follow: "c:3;https=b:2" gives b:2 for https and c:3 for http.
  std::optional<std::string_view> named, unnamed;
  for (std::string_view entry : Entries(setting, "; \t\r\n")) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!unnamed) unnamed = entry;
    } else if (!named && EqualsIgnoringAsciiCase(TrimSpaceTabAndLineEnds(entry.substr(0, equals)), scheme)) {
      named = TrimSpaceTabAndLineEnds(entry.substr(equals + 1));
    }
  }
  // The choice is made before the address is parsed, so a named entry with a bad address gives no
  // proxy even if an unnamed entry stands beside it.
  const std::optional<std::string_view> chosen = named ? named : unnamed;
  if (!chosen) return std::nullopt;
  std::optional<ProxyServer> server = ParseProxyAddress(*chosen, kWindowsProxyPort);
  // The entry's text stays out of the log line, as it may carry a user and password.
  if (!server)
    Log("proxy: the setting's entry for " + std::string(scheme) + " is not a usable proxy address");
  return server;
}

bool BypassesProxy(std::string_view bypassList, const Url& url) {
  for (std::string_view entry : Entries(bypassList, "; \t\r\n")) {
    if (BypassEntryMatches(entry, url)) return true;
  }
  return false;
}

std::vector<ProxyRoute> RoutesFromScriptAnswer(std::string_view answer, std::string_view scheme) {
  std::vector<ProxyRoute> routes;
  // Set when a proxy is left out as unusable, so that the log gets one line however many there
  // are. An entry for another scheme does not set it.
  bool skipped = false;
  for (std::string_view item : Entries(answer, ";")) {
    if (routes.size() >= kProxyRoutesCap) break;
    const std::size_t blank = item.find_first_of(kBlanks);
    const std::string keyword = UpperWord(item.substr(0, blank));
    if (keyword == "DIRECT") {
      routes.push_back(ProxyRoute::Direct());
      break;
    }
    if (keyword == "PROXY" || keyword == "HTTP") {
      if (blank == std::string_view::npos) {
        skipped = true;
        continue;
      }
      if (std::optional<ProxyServer> server =
              ParseProxyAddress(TrimSpaceTabAndLineEnds(item.substr(blank)), kWindowsProxyPort)) {
        routes.push_back(ProxyRoute::Through(std::move(*server)));
      } else {
        skipped = true;
      }
      continue;
    }
    // A word before the first blank with no ':' in it and no '=' in the item is taken for a
    // keyword. "SOCKS a:1080" has its blank at 5 and its colon at 7, so it is skipped; "a:1 b:2"
    // has its colon at 1, before the blank at 3, and is read as a list.
    if (blank != std::string_view::npos && item.find('=') == std::string_view::npos &&
        item.find(':') > blank) {
      skipped = true;  // another kind: SOCKS, SOCKS5, HTTPS
      continue;
    }
    // WinHTTP's list form: bare addresses or "scheme=address".
    for (std::string_view entry : Entries(item, kBlanks)) {
      if (routes.size() >= kProxyRoutesCap) break;
      const std::size_t equals = entry.find('=');
      if (equals != std::string_view::npos) {
        if (!EqualsIgnoringAsciiCase(entry.substr(0, equals), scheme)) continue;
        entry = entry.substr(equals + 1);
      }
      if (std::optional<ProxyServer> server = ParseProxyAddress(entry, kWindowsProxyPort)) {
        routes.push_back(ProxyRoute::Through(std::move(*server)));
      } else {
        skipped = true;
      }
    }
  }
  if (skipped)
    Log("proxy: the configuration script named proxies this program cannot use; they are left out");
  return routes;
}

SettingsProxyChooser::SettingsProxyChooser(SystemProxySettings settings, ProxyScript* script)
    : settings_(std::move(settings)), script_(script) {}

std::vector<ProxyRoute> SettingsProxyChooser::RoutesFor(const Url& url) {
  // The path is not in the key, so the routes found for the first URL of a scheme and authority
  // serve the others too.
  const std::string key = url.scheme + "://" + url.Authority();
  // The lock is held while the script runs, so threads asking for the same key wait and then find
  // the stored routes instead of running it again. It also guards scriptFailed_, which Choose
  // changes.
  std::lock_guard guard(lock_);
  if (const auto found = chosen_.find(key); found != chosen_.end()) return found->second;
  std::vector<ProxyRoute> routes = Choose(url);
  Log("proxy: " + key + " goes " + RoutesText(routes));
  return chosen_.emplace(key, std::move(routes)).first->second;
}

std::vector<ProxyRoute> SettingsProxyChooser::Choose(const Url& url) {
  const bool scripted = settings_.autoDetect || !settings_.scriptUrl.empty();
  if (scripted && script_ && !scriptFailed_) {
    const std::string text = url.scheme + "://" + url.HostHeader() + url.RequestTarget();
    if (const std::optional<std::string> answer = script_->AnswerFor(text)) {
      // An answer counts even when no usable route comes of it: the empty list then means direct,
      // and the fixed setting is not consulted.
      return RoutesFromScriptAnswer(*answer, url.scheme);
    }
    // Nothing sets this back. Routes already stored from earlier answers stay in use.
    scriptFailed_ = true;
    Log("proxy: no configuration script answered; the fixed setting serves the rest of the run");
  }
  return FixedRoutes(url);
}

std::vector<ProxyRoute> SettingsProxyChooser::FixedRoutes(const Url& url) const {
  if (TrimSpaceTabAndLineEnds(settings_.proxy).empty()) return {};
  std::optional<ProxyServer> server = FixedProxyFor(settings_.proxy, url.scheme);
  // No usable proxy and a bypassed host come out alike, as the empty list that means direct.
  if (!server || BypassesProxy(settings_.bypass, url)) return {};
  return {ProxyRoute::Through(std::move(*server))};
}

std::string RoutesText(const std::vector<ProxyRoute>& routes) {
  if (routes.empty()) return "direct";
  std::string text;
  for (const ProxyRoute& route : routes) {
    text += text.empty() ? "" : ", then ";
    // Only host and port are written, so a proxy's user and password do not reach the log.
    text += route.proxy ? "through " + HostAndPort(route.proxy->host, route.proxy->port) : "direct";
  }
  return text;
}

}  // namespace updater
