// What the client says to a proxy: the whole CONNECT exchange for a tunnel, the Proxy-Authorization a 407
// calls for, and the messages that name the proxy and its answer.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/ports.h"
#include "net/connection_settings.h"
#include "net/proxy.h"
#include "net/response_reader.h"
#include "net/url.h"

namespace updater {

// A proxy that cannot be reached: the next route is tried.
class ProxyUnreachable : public NetworkError {
 public:
  using NetworkError::NetworkError;
};

// "host:port" of the proxy, for messages and the log.
std::string ProxyName(const ProxyServer& proxy);

// A connection to the proxy; throws ProxyUnreachable, naming the proxy, when it cannot be made.
std::unique_ptr<Socket> ConnectToProxy(const ConnectionSettings& settings, const ProxyServer& proxy);

// Asks the proxy for a tunnel to the URL's host and port, logging on when it asks (over a new connection
// when it closes the one it asked on), then makes the tunnel secure with the origin's name. The proxy's
// answers are read into buffer. Throws ProxyUnreachable when the proxy cannot be reached and HttpError with
// the user's message when it refuses.
std::unique_ptr<Socket> OpenTunnel(const ConnectionSettings& settings, const ProxyServer& proxy,
                                   const Url& url, std::span<char> buffer);

// The schemes a 407 offers, each with what follows its name (a challenge's token or its parameters).
std::vector<std::pair<std::string, std::string>> ProxyChallenges(const ResponseHead& head);

// The Proxy-Authorization of one connection to one proxy. Basic goes with the first request when the
// setting carries a user, as the proxy will ask for it anyway; a 407 that offers Negotiate or NTLM starts the
// logon's exchange, which goes on over the same connection for at most kMaxProxyLogonLegs tokens.
class ProxyAuthorization {
 public:
  ProxyAuthorization(ProxyServer proxy, ProxyLogon* logon);

  // The value for the next request; empty: none.
  const std::string& Value() const { return value_; }
  // After a 407: true when the request should go again with the new Value(); false when nothing more can be
  // offered (no credentials, or the proxy refused them).
  bool Answer(const ResponseHead& head);

 private:
  bool StartLogon(const std::vector<std::pair<std::string, std::string>>& offered);

  ProxyServer proxy_;
  ProxyLogon* logon_;
  std::string value_;
  bool basicSent_ = false;
  std::unique_ptr<ProxyLogonExchange> exchange_;
  std::string scheme_;
  int legs_ = 0;
};

// What the proxy answered, as it is logged (GBK), naming the proxy: TextId::ProxyLogonRefused for a 407
// that cannot be satisfied, TextId::ProxyAnswered for a 5xx to a plain http request (perhaps the proxy's own,
// when the origin is down), so that the user knows which hop to look at.
std::string ProxyAnswerMessage(const ProxyServer& proxy, TextId what, const std::string& statusLine);

}  // namespace updater
