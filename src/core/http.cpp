#include "http.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cookies.h"
#include "errors.h"
#include "gbk.h"
#include "proxy_exchange.h"
#include "response_reader.h"
#include "sinks.h"
#include "support_log.h"
#include "url.h"

namespace updater {

namespace {

// Large enough that a loopback transfer runs at memory speed; allocated once per client.
constexpr std::size_t kBufferSize = 256 * 1024;

// proxyAuthorization: the Proxy-Authorization value for a proxy that asked for one; empty otherwise.
std::string BuildRequest(const Url& url, const std::string& target, const std::string& cookies,
                         const std::string& proxyAuthorization) {
  std::string request;
  request.reserve(256 + target.size() + cookies.size() + proxyAuthorization.size());
  request += "GET ";
  request += target;
  request +=
      " HTTP/1.1\r\n"
      "Content-Type: text/html\r\n"
      "Host: ";
  request += url.HostHeader();
  request +=
      "\r\n"
      "Accept: text/html, */*\r\n"
      "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
  if (!proxyAuthorization.empty()) {
    request += "Proxy-Authorization: ";
    request += proxyAuthorization;
    request += "\r\n";
  }
  if (!cookies.empty()) {
    request += "Cookie: ";
    request += cookies;
    request += "\r\n";
  }
  request += "\r\n";
  return request;
}

bool IsRedirect(const ResponseHead& head) {
  return (head.code >= 300 && head.code < 400 && head.code != 304) || head.Find("location") != nullptr;
}

// Informational answers, 204 and 304 never carry a body.
bool HasBody(int code) {
  return code >= 200 && code != 204 && code != 304;
}

// A proxy that cannot be reached: the next route is tried.
class ProxyUnreachable : public NetworkError {
 public:
  using NetworkError::NetworkError;
};

bool SameRoute(const ProxyRoute& a, const ProxyRoute& b) {
  if (!a.proxy || !b.proxy) return !a.proxy && !b.proxy;
  return EqualsIgnoringAsciiCase(a.proxy->host, b.proxy->host) && a.proxy->port == b.proxy->port &&
         a.proxy->user == b.proxy->user && a.proxy->password == b.proxy->password;
}

// Reads and drops an error's body (a refused status, a proxy's 407) so that the connection can serve
// again; a stalled one is not waited for. True when the connection is left clean.
bool DropErrorBody(ResponseReader& reader, const BodyFraming& framing, ProgressSink& progress,
                   int stallLimitMs) {
  reader.SetStallLimit(stallLimitMs);
  DiscardSink discard;
  try {
    reader.ReadBody(framing, discard, progress, BodyLimit::AtMost(kErrorBodyCapBytes));
  } catch (const ReadTimeout&) {
    throw;
  } catch (const std::exception& error) {
    Log(std::string("the error body is not read further: ") + error.what());
    return false;
  }
  return reader.Clean();
}

bool AllowsKeeping(const ResponseHead& head) {
  return !head.HasValue("connection", "close") && !head.HasValue("proxy-connection", "close");
}

}  // namespace

struct HttpClient::State {
  explicit State(Network& net) : network(net) {}

  Network& network;
  std::unique_ptr<Socket> connection;
  // One connection per scheme, host, port and route.
  bool connectionSecure = false;
  std::string connectionHost;
  std::uint16_t connectionPort = 0;
  ProxyRoute connectionRoute;
  std::unique_ptr<char[]> buffer;
  CookieJar cookies;
  int errorBodyStallLimitMs = 2000;
  int noDataLimitMs = kNoDataLimitMs;
  std::uint64_t rateFloorBytes = kRateFloorBytes;
  int rateWindowMs = kRateWindowMs;
  ProxyChooser* proxyChooser = nullptr;
  ProxyLogon* proxyLogon = nullptr;

  std::vector<ProxyRoute> RoutesFor(const Url& url) {
    std::vector<ProxyRoute> routes;
    if (proxyChooser != nullptr) routes = proxyChooser->RoutesFor(url);
    if (routes.empty()) routes.push_back(ProxyRoute::Direct());
    return routes;
  }

  // True when the kept connection went to the same place by one of the routes and the server has not closed
  // it meanwhile.
  bool CanReuse(const Url& url, const std::vector<ProxyRoute>& routes) {
    if (!connection) return false;
    if (connectionSecure != url.Secure() || !EqualsIgnoringAsciiCase(connectionHost, url.host) ||
        connectionPort != url.port) {
      return false;
    }
    if (std::none_of(routes.begin(), routes.end(),
                     [this](const ProxyRoute& route) { return SameRoute(route, connectionRoute); })) {
      return false;
    }
    try {
      // Anything readable on an idle connection is the server's close, or garbage.
      return !connection->WaitReadable(0);
    } catch (const NetworkError&) {
      return false;
    }
  }

  // Connects by the first route that reaches its proxy (or the server, direct).
  void Connect(const Url& url, const std::vector<ProxyRoute>& routes) {
    connection.reset();
    for (std::size_t i = 0;; ++i) {
      try {
        ConnectBy(url, routes[i]);
        return;
      } catch (const ProxyUnreachable& error) {
        if (i + 1 == routes.size()) throw;
        Log(std::string(error.what()) + "; the next route is tried");
      }
    }
  }

  void ConnectBy(const Url& url, const ProxyRoute& route) {
    connection.reset();
    if (!route.proxy) {
      connection = url.Secure() ? network.ConnectSecure(url.host, url.port, noDataLimitMs)
                                : network.Connect(url.host, url.port, noDataLimitMs);
    } else {
      auto socket = ConnectProxy(*route.proxy);
      connection = url.Secure() ? OpenTunnel(std::move(socket), url, *route.proxy) : std::move(socket);
    }
    connectionSecure = url.Secure();
    connectionHost = url.host;
    connectionPort = url.port;
    connectionRoute = route;
  }

  std::unique_ptr<Socket> ConnectProxy(const ProxyServer& proxy) {
    try {
      return network.Connect(proxy.host, proxy.port, noDataLimitMs);
    } catch (const NetworkError& error) {
      throw ProxyUnreachable(ProxyUnreachableMessage(proxy, error.what()));
    }
  }

  // Asks the proxy for a tunnel to the URL's host and port, logging on when it asks, then makes it secure
  // with the origin's name.
  std::unique_ptr<Socket> OpenTunnel(std::unique_ptr<Socket> socket, const Url& url,
                                     const ProxyServer& proxy) {
    const std::string proxyName = ProxyName(proxy);
    const std::string exchange = "CONNECT " + url.Authority();
    ProxyAuthorization authorization(proxy, proxyLogon);
    SilentProgress quiet;
    for (;;) {
      const std::string request = BuildConnectRequest(url, authorization.Value());
      socket->SendAll(request.data(), request.size());
      ResponseReader reader(*socket, buffer.get(), kBufferSize, proxyName, exchange);
      reader.SetStallLimit(noDataLimitMs);
      ResponseHead head = reader.ReadHead();
      for (int interimHeads = 0; head.code >= 100 && head.code < 200; ++interimHeads) {
        if (interimHeads == kMaxInterimHeads)
          throw HttpError(TunnelRefusedMessage(proxy, url, head.statusLine));
        head = reader.ReadHead();
      }
      Log(exchange + " through " + proxyName + ": " + head.statusLine);
      if (head.code >= 200 && head.code <= 299) {
        // The tunnel's first bytes are the origin's, and only after the handshake begins.
        if (!reader.Clean()) throw HttpError(TunnelRefusedMessage(proxy, url, head.statusLine));
        return network.SecureOver(std::move(socket), url.host, url.port, noDataLimitMs);
      }
      if (head.code != 407) throw HttpError(TunnelRefusedMessage(proxy, url, head.statusLine));
      const BodyFraming framing = reader.Framing(head);
      const bool keep =
          DropErrorBody(reader, framing, quiet, std::min(errorBodyStallLimitMs, noDataLimitMs)) &&
          AllowsKeeping(head);
      if (!authorization.Answer(head)) throw HttpError(ProxyLogonRefusedMessage(proxy, head.statusLine));
      if (!keep) socket = ConnectProxy(proxy);
    }
  }
};

HttpClient::HttpClient(Network& network) : state_(std::make_unique<State>(network)) {}

HttpClient::~HttpClient() = default;

void HttpClient::SetErrorBodyStallLimit(int milliseconds) {
  state_->errorBodyStallLimitMs = milliseconds;
}

void HttpClient::SetNoDataLimit(int milliseconds) {
  state_->noDataLimitMs = milliseconds;
}

void HttpClient::SetRateFloor(std::uint64_t bytes, int windowMs) {
  state_->rateFloorBytes = bytes;
  state_->rateWindowMs = windowMs;
}

void HttpClient::SetProxyChooser(ProxyChooser* chooser) {
  state_->proxyChooser = chooser;
}

void HttpClient::SetProxyLogon(ProxyLogon* logon) {
  state_->proxyLogon = logon;
}

void HttpClient::Get(const std::string& urlText, ByteSink& body, ProgressSink& progress, BodyLimit limit) {
  State& state = *state_;
  const Url url = ParseUrl(urlText);
  const std::string target = url.RequestTarget();
  const std::string requestPath = url.path + url.document;
  const std::string cookies = state.cookies.HeaderFor(url.host, requestPath);
  const std::string peer = url.Authority();
  if (!state.buffer) state.buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);

  // The connection survives this call only when the response allows it.
  struct Drop {
    State& state;
    bool keep = false;
    ~Drop() {
      if (!keep) state.connection.reset();
    }
  } drop{state};

  const std::vector<ProxyRoute> routes = state.RoutesFor(url);
  bool reused = state.CanReuse(url, routes);
  if (!reused) state.Connect(url, routes);

  // Plain http through a proxy: the proxy is given the whole URL, and a logon when it asks for one.
  const std::optional<ProxyServer> proxy = url.Secure() ? std::nullopt : state.connectionRoute.proxy;
  const std::string sentTarget = proxy ? "http://" + peer + target : target;
  std::optional<ProxyAuthorization> authorization;
  if (proxy) authorization.emplace(*proxy, state.proxyLogon);

  for (;;) {
    const std::string request =
        BuildRequest(url, sentTarget, cookies, authorization ? authorization->Value() : std::string());
    ResponseReader reader(*state.connection, state.buffer.get(), kBufferSize, peer, target);
    reader.SetStallLimit(state.noDataLimitMs);
    reader.SetRateFloor(state.rateFloorBytes, state.rateWindowMs);
    ResponseHead head;
    try {
      state.connection->SendAll(request.data(), request.size());
      for (int interimHeads = 0;; ++interimHeads) {
        head = reader.ReadHead();
        const bool fromProxy = proxy && head.code == 407;
        for (const auto& [name, value] : head.headers) {
          if (fromProxy) break;
          if (name.size() == 10 && EqualsIgnoringAsciiCase(name, "set-cookie")) {
            state.cookies.StoreSetCookie(url.host, requestPath, value);
          } else if (name.size() == 11 && EqualsIgnoringAsciiCase(name, "set-cookie2")) {
            state.cookies.StoreSetCookie2(url.host, requestPath, value);
          }
        }
        if (head.code != 100) break;
        if (interimHeads == kMaxInterimHeads) {
          throw HttpError(peer + " sent more than " + std::to_string(kMaxInterimHeads) +
                          " interim answers (" + head.statusLine + ") to GET " + target);
        }
      }
    } catch (const NetworkError&) {
      // A kept connection may have been closed by the server just as the request went out: one more try on
      // a new connection, since nothing of an answer came.
      if (!reused || reader.BytesReceived() != 0) throw;
      reused = false;
      state.Connect(url, {state.connectionRoute});
      continue;
    }

    if (head.code < 0) {
      if (head.statusLine.empty())
        throw HttpError("Empty status line from " + peer + " (GET " + target + ")");
      throw HttpError(head.statusLine);
    }
    const bool allowsKeeping = AllowsKeeping(head);
    const BodyFraming framing = HasBody(head.code) ? reader.Framing(head) : BodyFraming{};
    const std::string exchange = "GET " + peer + target + (proxy ? " through " + ProxyName(*proxy) : "") +
                                 (reused ? " (kept connection): " : ": ");
    const int errorStallLimitMs = std::min(state.errorBodyStallLimitMs, state.noDataLimitMs);

    if (authorization && head.code == 407) {
      Log(exchange + head.statusLine + " from the proxy " + ProxyName(*proxy));
      const bool keep = DropErrorBody(reader, framing, progress, errorStallLimitMs) && allowsKeeping;
      if (!authorization->Answer(head)) {
        drop.keep = keep;
        throw HttpError(ProxyLogonRefusedMessage(*proxy, head.statusLine));
      }
      reused = keep;
      if (!keep) state.Connect(url, {state.connectionRoute});
      continue;
    }

    if (IsRedirect(head) || head.code < 200 || head.code > 299) {
      Log(exchange + head.statusLine + ", refused");
      drop.keep = DropErrorBody(reader, framing, progress, errorStallLimitMs) && allowsKeeping;
      throw HttpError(head.statusLine);
    }

    reader.CheckAnnounced(framing, limit);
    reader.ReadBody(framing, body, progress, limit);
    drop.keep = allowsKeeping && reader.Clean();
    Log(exchange + head.statusLine + ", " + std::to_string(reader.BytesReceived()) + " bytes received");
    return;
  }
}

}  // namespace updater
