/*
 * Opens a secured connection to an origin through an HTTP proxy. OpenTunnel connects to the proxy
 * and sends CONNECT, again and again while the proxy answers 407 and ProxyAuthorization has a
 * further answer to its challenges; a 2xx hands the socket on for the origin's handshake, and any
 * other final status throws. ProxyAuthorization holds the state between rounds: value_ is the
 * header for the next request, while exchange_, scheme_ and legs_ follow a logon of several steps.
 * Answer has to see each 407 before Value is read for the retry.
 */
#include "net/proxy_exchange.h"

#include "base/ascii.h"
#include "base/bounds.h"
#include "base/catalogue.h"
#include "base/progress.h"
#include "base/support_log.h"
#include "bytes/crypto.h"

namespace updater {

namespace {

// A header value cut at the commas outside quoted strings.
std::vector<std::string> CommaItems(const std::string& value) {
  std::vector<std::string> items;
  std::string item;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Within quotes a backslash escapes the next character, so an escaped quote does not end the
    // string. Both are kept, as nothing is unquoted here.
    if (quoted && c == '\\' && i + 1 < value.size()) {
      item += c;
      item += value[++i];
      continue;
    }
    if (c == '"') quoted = !quoted;
    // The value 'Basic realm="a, b", NTLM' gives two items, since the first comma is inside
    // quotes.
    if (c == ',' && !quoted) {
      items.push_back(std::string(TrimSpaceAndTab(item)));
      item.clear();
    } else {
      item += c;
    }
  }
  // No comma follows the last item. An empty value therefore gives one empty item, which
  // ProxyChallenges skips.
  items.push_back(std::string(TrimSpaceAndTab(item)));
  return items;
}

bool Offers(const std::vector<std::pair<std::string, std::string>>& offered, const char* scheme) {
  for (const auto& [name, data] : offered) {
    if (EqualsIgnoringAsciiCase(name, scheme)) return true;
  }
  return false;
}

std::string BasicValue(const ProxyServer& proxy) {
  return "Basic " + Base64Encode(proxy.user + ":" + proxy.password);
}

std::string BuildConnectRequest(const Url& url, const std::string& authorization) {
  const std::string authority = url.Authority();
  std::string request = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                        "\r\n"
                        "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  // With nothing to offer yet the request goes out without the header, and the proxy's 407 then
  // names the schemes it takes.
  if (!authorization.empty()) request += "Proxy-Authorization: " + authorization + "\r\n";
  request += "\r\n";
  return request;
}

std::string ProxyUnreachableMessage(const ProxyServer& proxy, const std::string& reason) {
  return Reason(TextId::ProxyUnreachable, {ProxyName(proxy), reason});
}

std::string TunnelRefusedMessage(const ProxyServer& proxy, const Url& url, const std::string& statusLine) {
  return Reason(TextId::ProxyTunnelRefused, {ProxyName(proxy), url.Authority(),
                                             statusLine.empty() ? LoggedText(TextId::NoAnswer) : statusLine});
}

// The proxy's last answer to CONNECT, after at most kMaxInterimHeads interim
// ones.
ResponseHead ReadFinalHead(ResponseReader& reader, const ProxyServer& proxy, const Url& url) {
  ResponseHead head = reader.ReadHead();
  for (int interimHeads = 0; head.code >= 100 && head.code < 200; ++interimHeads) {
    // One interim head more than the cap throws, so a proxy that keeps sending them cannot hold
    // the loop forever.
    if (interimHeads == kMaxInterimHeads) throw HttpError(TunnelRefusedMessage(proxy, url, head.statusLine));
    head = reader.ReadHead();
  }
  return head;
}

}  // namespace

std::string ProxyName(const ProxyServer& proxy) {
  return HostAndPort(proxy.host, proxy.port);
}

std::vector<std::pair<std::string, std::string>> ProxyChallenges(const ResponseHead& head) {
  std::vector<std::pair<std::string, std::string>> challenges;
  for (const auto& [name, value] : head.headers) {
    if (!EqualsIgnoringAsciiCase(name, "proxy-authenticate")) continue;
    for (const std::string& item : CommaItems(value)) {
      // A new challenge starts with its scheme's name; an item with '=' before
      // any blank is a parameter of the challenge before it.
      const std::size_t blank = item.find_first_of(" \t");
      std::string first = item.substr(0, blank);
      // From 'Digest realm="x", nonce="y", NTLM' this drops the nonce item and keeps Digest and
      // NTLM. "Negotiate abc==" passes, because its '=' comes after the blank.
      if (first.empty() || first.find('=') != std::string::npos) continue;
      // A scheme standing alone gets empty data, which Answer takes as no continuation of a
      // running exchange.
      std::string rest(blank == std::string::npos ? std::string_view()
                                                  : TrimSpaceAndTab(std::string_view(item).substr(blank)));
      challenges.emplace_back(std::move(first), std::move(rest));
    }
  }
  return challenges;
}

ProxyAuthorization::ProxyAuthorization(ProxyServer proxy, ProxyLogon* logon)
    : proxy_(std::move(proxy)), logon_(logon) {
  // Credentials from the setting go out with the first request, without waiting for a challenge.
  if (!proxy_.user.empty()) {
    value_ = BasicValue(proxy_);
    basicSent_ = true;
  }
}

// True means value_ holds a new header to retry with; false means there is nothing further to
// offer. Once an exchange has started, only its own scheme can continue it.
bool ProxyAuthorization::Answer(const ResponseHead& head) {
  const auto offered = ProxyChallenges(head);
  if (exchange_) {
    // The exchange under way goes on with the proxy's next challenge; a 407
    // without one refused the last token.
    for (const auto& [name, data] : offered) {
      if (!EqualsIgnoringAsciiCase(name, scheme_) || data.empty()) continue;
      // The token from StartLogon counts as the first leg, so this caps the tokens sent in one
      // logon at kMaxProxyLogonLegs.
      if (legs_ >= kMaxProxyLogonLegs) return false;
      const auto token = exchange_->Next(data);
      if (!token || token->empty()) return false;
      value_ = scheme_ + " " + *token;
      ++legs_;
      return true;
    }
    return false;
  }
  if (StartLogon(offered)) return true;
  if (!basicSent_ && !proxy_.user.empty() && Offers(offered, "Basic")) {
    value_ = BasicValue(proxy_);
    basicSent_ = true;
    return true;
  }
  return false;
}

bool ProxyAuthorization::StartLogon(const std::vector<std::pair<std::string, std::string>>& offered) {
  if (logon_ == nullptr) return false;
  // Negotiate is tried before NTLM whatever order the proxy lists them in. The members are set
  // only once a first token exists, so a scheme that cannot start leaves no trace and the next one
  // gets its turn.
  for (const char* scheme : {"Negotiate", "NTLM"}) {
    if (!Offers(offered, scheme)) continue;
    auto exchange = logon_->Begin(scheme, proxy_.host);
    if (!exchange) continue;
    // The opening token answers no challenge data, hence the empty argument.
    const auto token = exchange->Next("");
    if (!token || token->empty()) continue;
    exchange_ = std::move(exchange);
    scheme_ = scheme;
    value_ = scheme_ + " " + *token;
    legs_ = 1;
    return true;
  }
  return false;
}

std::string ProxyAnswerMessage(const ProxyServer& proxy, TextId what, const std::string& statusLine) {
  return Reason(what, {ProxyName(proxy), statusLine});
}

// A failure to reach the proxy is rethrown as its own type, with the proxy named in the message,
// so that callers can tell it from a failure at the origin.
std::unique_ptr<Socket> ConnectToProxy(const ConnectionSettings& settings, const ProxyServer& proxy) {
  try {
    return settings.network.Connect(proxy.host, proxy.port, settings.noDataLimitMs);
  } catch (const NetworkError& error) {
    throw ProxyUnreachable(ProxyUnreachableMessage(proxy, error.what()));
  }
}

std::unique_ptr<Socket> OpenTunnel(const ConnectionSettings& settings, const ProxyServer& proxy,
                                   const Url& url, std::span<char> buffer) {
  std::unique_ptr<Socket> socket;
  const std::string proxyName = ProxyName(proxy);
  const std::string exchange = "CONNECT " + url.Authority();
  ProxyAuthorization authorization(proxy, settings.proxyLogon);
  SilentProgress quiet;
  // Each pass returns, throws or follows a successful Answer. The cap on logon legs bounds those,
  // so the loop ends even if the proxy answers 407 every time.
  for (;;) {
    // A new connection when the proxy closed the one it asked for a logon on.
    if (!socket) socket = ConnectToProxy(settings, proxy);
    const std::string request = BuildConnectRequest(url, authorization.Value());
    socket->SendAll(request.data(), request.size());
    // Each round has its own reader over the same buffer, so the limits are set anew every time.
    ResponseReader reader(*socket, buffer.data(), buffer.size(), proxyName, exchange);
    reader.SetStallLimit(settings.noDataLimitMs);
    reader.SetHeadLimit(settings.headLimitMs);
    const ResponseHead head = ReadFinalHead(reader, proxy, url);
    Log(exchange + " through " + proxyName + ": " + head.statusLine);
    if (head.code >= 200 && head.code <= 299) {
      // The tunnel's first bytes are the origin's, and only after the handshake
      // begins.
      if (!reader.Clean()) throw HttpError(TunnelRefusedMessage(proxy, url, head.statusLine));
      // The handshake names the origin's host and port, not the proxy's, as the proxy only relays
      // the bytes.
      return settings.network.SecureOver(std::move(socket), url.host, url.port, settings.noDataLimitMs);
    }
    if (head.code != 407) throw HttpError(TunnelRefusedMessage(proxy, url, head.statusLine));
    const BodyFraming framing = reader.Framing(head);
    // The body is dropped first, whatever the head says about keeping: leftovers on a kept
    // connection would be read as the start of the next answer.
    const bool keep =
        reader.DropErrorBody(framing, quiet, settings.ErrorBodyStallMs()) && head.AllowsKeeping();
    // A proxy that refuses the logon gets a message of its own, apart from the one for a refused
    // tunnel.
    if (!authorization.Answer(head))
      throw HttpError(ProxyAnswerMessage(proxy, TextId::ProxyLogonRefused, head.statusLine));
    if (!keep) socket.reset();
  }
}

}  // namespace updater
