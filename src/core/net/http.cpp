#include "net/http.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "base/texts.h"
#include "net/connection_settings.h"
#include "net/cookies.h"
#include "net/proxy_exchange.h"
#include "net/response_reader.h"
#include "net/url.h"

namespace updater {

namespace {

// Large enough that a loopback transfer runs at memory speed; allocated once per client.
constexpr std::size_t kBufferSize = 256 * 1024;

// proxyAuthorization: the Proxy-Authorization value for a proxy that asked for one; range holds whole header
// lines, empty for the first request of a body.
std::string BuildRequest(const Url& url, const std::string& target, const std::string& cookies,
                         const std::string& proxyAuthorization, const std::string& range) {
  std::string request;
  request.reserve(256 + target.size() + cookies.size() + proxyAuthorization.size() + range.size());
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
  request += range;
  request += "\r\n";
  return request;
}

// A strong ETag, else Last-Modified: what If-Range may carry. Empty when neither is there or fits a line.
std::string ValidatorOf(const ResponseHead& head) {
  constexpr std::size_t kMaxValidator = 1024;
  const std::string* etag = head.Find("etag");
  const bool strong = etag != nullptr && !etag->empty() && etag->front() == '"';
  const std::string* chosen = strong ? etag : head.Find("last-modified");
  if (chosen == nullptr || chosen->size() > kMaxValidator) return {};
  return *chosen;
}

// The digits of text as a count, or nothing (no digits, another character, or beyond 2^53).
std::optional<std::uint64_t> CountOf(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::uint64_t count = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return count;
}

// The wait a 503 asks for in Retry-After seconds, when it is one the updater takes.
std::optional<int> RetryAfterMs(const ResponseHead& head) {
  const std::string* value = head.Find("retry-after");
  const auto seconds = value ? CountOf(*value) : std::nullopt;
  if (!seconds || *seconds * 1000 > static_cast<std::uint64_t>(kRetryAfterCapMs)) return std::nullopt;
  return static_cast<int>(*seconds * 1000);
}

// True when a 206 carries exactly the rest of a body of total bytes from offset on: "bytes N-(T-1)/T".
bool ContinuesAt(const ResponseHead& head, std::uint64_t offset, std::uint64_t& total) {
  const std::string* range = head.Find("content-range");
  if (range == nullptr || range->compare(0, 6, "bytes ") != 0) return false;
  const std::string_view spec = std::string_view(*range).substr(6);
  const std::size_t dash = spec.find('-');
  const std::size_t slash = spec.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  const auto first = CountOf(spec.substr(0, dash));
  const auto last = CountOf(spec.substr(dash + 1, slash - dash - 1));
  const auto size = CountOf(spec.substr(slash + 1));
  if (!first || !last || !size || *first != offset || *last + 1 != *size || *size <= offset) return false;
  total = *size;
  return true;
}

// Progress of a continued body, counted from the start of the whole file.
class OffsetProgress final : public ProgressSink {
 public:
  OffsetProgress(ProgressSink& inner, std::int64_t offset) : inner_(inner), offset_(offset) {}
  void BodyStarted(std::int64_t size) override { inner_.BodyStarted(size == 0 ? 0 : offset_ + size); }
  void BodyProgressed(std::int64_t received) override { inner_.BodyProgressed(offset_ + received); }
  void BodyEnded() override { inner_.BodyEnded(); }

 private:
  ProgressSink& inner_;
  std::int64_t offset_;
};

bool IsRedirect(const ResponseHead& head) {
  return (head.code >= 300 && head.code < 400 && head.code != 304) || head.Find("location") != nullptr;
}

// Informational answers, 204 and 304 never carry a body.
bool HasBody(int code) {
  return code >= 200 && code != 204 && code != 304;
}

bool SameRoute(const ProxyRoute& a, const ProxyRoute& b) {
  if (!a.proxy || !b.proxy) return !a.proxy && !b.proxy;
  return EqualsIgnoringAsciiCase(a.proxy->host, b.proxy->host) && a.proxy->port == b.proxy->port &&
         a.proxy->user == b.proxy->user && a.proxy->password == b.proxy->password;
}

}  // namespace

struct HttpClient::State {
  explicit State(Network& network) : settings(network) {}

  ConnectionSettings settings;
  std::unique_ptr<Socket> connection;
  // One connection per scheme, host, port and route.
  bool connectionSecure = false;
  std::string connectionHost;
  std::uint16_t connectionPort = 0;
  ProxyRoute connectionRoute;
  std::unique_ptr<char[]> buffer;
  CookieJar cookies;
  std::uint64_t rateFloorBytes = kRateFloorBytes;
  int rateWindowMs = kRateWindowMs;

  std::vector<ProxyRoute> RoutesFor(const Url& url) {
    std::vector<ProxyRoute> routes;
    if (settings.proxyChooser != nullptr) routes = settings.proxyChooser->RoutesFor(url);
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
      connection = url.Secure() ? settings.network.ConnectSecure(url.host, url.port, settings.noDataLimitMs)
                                : settings.network.Connect(url.host, url.port, settings.noDataLimitMs);
    } else if (url.Secure()) {
      connection = OpenTunnel(settings, *route.proxy, url, std::span<char>(buffer.get(), kBufferSize));
    } else {
      connection = ConnectToProxy(settings, *route.proxy);
    }
    connectionSecure = url.Secure();
    connectionHost = url.host;
    connectionPort = url.port;
    connectionRoute = route;
  }
};

HttpClient::HttpClient(Network& network) : state_(std::make_unique<State>(network)) {}

HttpClient::~HttpClient() = default;

void HttpClient::SetErrorBodyStallLimit(int milliseconds) {
  state_->settings.errorBodyStallLimitMs = milliseconds;
}

void HttpClient::SetNoDataLimit(int milliseconds) {
  state_->settings.noDataLimitMs = milliseconds;
}

int HttpClient::NoDataLimit() const {
  return state_->settings.noDataLimitMs;
}

void HttpClient::SetRateFloor(std::uint64_t bytes, int windowMs) {
  state_->rateFloorBytes = bytes;
  state_->rateWindowMs = windowMs;
}

void HttpClient::SetProxyChooser(ProxyChooser* chooser) {
  state_->settings.proxyChooser = chooser;
}

void HttpClient::SetProxyLogon(ProxyLogon* logon) {
  state_->settings.proxyLogon = logon;
}

void HttpClient::Get(const std::string& url, ByteSink& body, ProgressSink& progress, BodyLimit limit) {
  Fetch(url, body, nullptr, progress, limit);
}

void HttpClient::Get(const std::string& url, ResumableBody& body, ProgressSink& progress, BodyLimit limit) {
  Fetch(url, body, &body, progress, limit);
}

void HttpClient::Fetch(const std::string& urlText, ByteSink& body, ResumableBody* resumable,
                       ProgressSink& progress, BodyLimit limit) {
  State& state = *state_;
  const Url url = ParseUrl(urlText);
  const std::string target = url.RequestTarget();
  const std::string requestPath = url.path + url.document;
  const std::string cookies = state.cookies.HeaderFor(url.host, requestPath);
  // Held bytes are continued only under a validator, so that a file changed meanwhile comes whole.
  const std::uint64_t held = resumable ? resumable->Held() : 0;
  const std::string validator = held > 0 ? resumable->Validator() : std::string();
  const bool asksRange = held > 0 && held < limit.maxBytes && !validator.empty();
  const std::string range =
      asksRange ? "Range: bytes=" + std::to_string(held) + "-\r\nIf-Range: " + validator + "\r\n" : "";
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
  if (proxy) authorization.emplace(*proxy, state.settings.proxyLogon);

  for (;;) {
    const std::string request =
        BuildRequest(url, sentTarget, cookies, authorization ? authorization->Value() : std::string(), range);
    ResponseReader reader(*state.connection, state.buffer.get(), kBufferSize, peer, target);
    reader.SetStallLimit(state.settings.noDataLimitMs);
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
    const bool allowsKeeping = head.AllowsKeeping();
    const BodyFraming framing = HasBody(head.code) ? reader.Framing(head) : BodyFraming{};
    const std::string exchange = "GET " + peer + target + (proxy ? " through " + ProxyName(*proxy) : "") +
                                 (reused ? " (kept connection): " : ": ");
    const int errorStallLimitMs = state.settings.ErrorBodyStallMs();

    if (authorization && head.code == 407) {
      Log(exchange + head.statusLine + " from the proxy " + ProxyName(*proxy));
      const bool keep = reader.DropErrorBody(framing, progress, errorStallLimitMs) && allowsKeeping;
      if (!authorization->Answer(head)) {
        drop.keep = keep;
        throw HttpError(ProxyAnswerMessage(*proxy, texts::kProxyLogonRefused, head.statusLine));
      }
      reused = keep;
      if (!keep) state.Connect(url, {state.connectionRoute});
      continue;
    }

    if (IsRedirect(head) || head.code < 200 || head.code > 299) {
      Log(exchange + head.statusLine + ", refused");
      drop.keep = reader.DropErrorBody(framing, progress, errorStallLimitMs) && allowsKeeping;
      if (head.code == 503) {
        if (const auto waitMs = RetryAfterMs(head)) throw RetryLater(head.statusLine, *waitMs);
      }
      // A 5xx may be the proxy's own (the origin down): the user is told which hop answered.
      throw HttpError(proxy && head.code >= 500
                          ? ProxyAnswerMessage(*proxy, texts::kProxyAnswered, head.statusLine)
                          : head.statusLine);
    }

    BodyLimit bodyLimit = limit;
    std::optional<OffsetProgress> continued;
    if (resumable != nullptr) {
      std::uint64_t total = 0;
      if (asksRange && head.code == 206) {
        const bool fits = ContinuesAt(head, held, total) &&
                          (limit.exact ? total == limit.maxBytes : total <= limit.maxBytes);
        if (!fits) {
          const std::string* answered = head.Find("content-range");
          resumable->BodyStarts(false, {});
          throw BodyCutShort(peer + " answered GET " + target + " from byte " + std::to_string(held) +
                             " with the range '" + (answered ? *answered : std::string()) +
                             "'; the file starts over");
        }
        bodyLimit = limit.exact ? BodyLimit::Exactly(total - held) : BodyLimit::AtMost(limit.maxBytes - held);
        continued.emplace(progress, static_cast<std::int64_t>(held));
        Log(exchange + head.statusLine + ", continuing at byte " + std::to_string(held));
      }
      resumable->BodyStarts(continued.has_value(), ValidatorOf(head));
    }
    reader.CheckAnnounced(framing, bodyLimit);
    try {
      reader.ReadBody(framing, body, continued ? static_cast<ProgressSink&>(*continued) : progress,
                      bodyLimit);
    } catch (const BelowRateFloor&) {
      throw;
    } catch (const NetworkError& error) {
      throw BodyCutShort(error.what());
    }
    drop.keep = allowsKeeping && reader.Clean();
    Log(exchange + head.statusLine + ", " + std::to_string(reader.BytesReceived()) + " bytes received");
    return;
  }
}

}  // namespace updater
