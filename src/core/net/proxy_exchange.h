// What the client says to a proxy: the CONNECT request, the Proxy-Authorization a 407 calls for, and the
// messages that name the proxy and its answer.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "net/proxy.h"
#include "net/response_reader.h"
#include "net/url.h"

namespace updater {

// "host:port" of the proxy, for messages and the log.
std::string ProxyName(const ProxyServer& proxy);

// The request that asks the proxy for a tunnel to the URL's host and port; authorization is the
// Proxy-Authorization value, or empty for none.
std::string BuildConnectRequest(const Url& url, const std::string& authorization);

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

// The messages the user sees (GBK), each naming the proxy.
std::string ProxyUnreachableMessage(const ProxyServer& proxy, const std::string& reason);
// What the proxy answered: texts::kProxyLogonRefused for a 407 that cannot be satisfied,
// texts::kProxyAnswered for a 5xx to a plain http request (perhaps the proxy's own, when the origin is down),
// so that the user knows which hop to look at.
std::string ProxyAnswerMessage(const ProxyServer& proxy, const char* what, const std::string& statusLine);
std::string TunnelRefusedMessage(const ProxyServer& proxy, const Url& url, const std::string& statusLine);

}  // namespace updater
