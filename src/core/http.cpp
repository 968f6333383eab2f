#include "http.h"

#include <algorithm>
#include <memory>

#include "cookies.h"
#include "errors.h"
#include "gbk.h"
#include "response_reader.h"
#include "sinks.h"
#include "support_log.h"
#include "url.h"

namespace updater {

namespace {

// Large enough that a loopback transfer runs at memory speed; allocated once per client.
constexpr std::size_t kBufferSize = 256 * 1024;

std::string BuildRequest(const Url& url, const std::string& target, const std::string& cookies) {
  std::string request;
  request.reserve(256 + target.size() + cookies.size());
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

}  // namespace

struct HttpClient::State {
  explicit State(Network& net) : network(net) {}

  Network& network;
  std::unique_ptr<Socket> connection;
  // One connection per scheme, host and port.
  bool connectionSecure = false;
  std::string connectionHost;
  std::uint16_t connectionPort = 0;
  std::unique_ptr<char[]> buffer;
  CookieJar cookies;
  int errorBodyStallLimitMs = 2000;
  int noDataLimitMs = kNoDataLimitMs;
  std::uint64_t rateFloorBytes = kRateFloorBytes;
  int rateWindowMs = kRateWindowMs;
  ProxyChooser* proxyChooser = nullptr;
  ProxyLogon* proxyLogon = nullptr;

  // True when the kept connection went to the same place and the server has not closed it meanwhile.
  bool CanReuse(const Url& url) {
    if (!connection) return false;
    if (connectionSecure != url.Secure() || !EqualsIgnoringAsciiCase(connectionHost, url.host) ||
        connectionPort != url.port) {
      return false;
    }
    try {
      // Anything readable on an idle connection is the server's close, or garbage.
      return !connection->WaitReadable(0);
    } catch (const NetworkError&) {
      return false;
    }
  }

  void Connect(const Url& url) {
    connection.reset();
    connection = url.Secure() ? network.ConnectSecure(url.host, url.port, noDataLimitMs)
                              : network.Connect(url.host, url.port, noDataLimitMs);
    connectionSecure = url.Secure();
    connectionHost = url.host;
    connectionPort = url.port;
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
  const std::string request = BuildRequest(url, target, state.cookies.HeaderFor(url.host, requestPath));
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

  bool reused = state.CanReuse(url);
  if (!reused) state.Connect(url);

  for (;;) {
    ResponseReader reader(*state.connection, state.buffer.get(), kBufferSize, peer, target);
    reader.SetStallLimit(state.noDataLimitMs);
    reader.SetRateFloor(state.rateFloorBytes, state.rateWindowMs);
    ResponseHead head;
    try {
      state.connection->SendAll(request.data(), request.size());
      for (int interimHeads = 0;; ++interimHeads) {
        head = reader.ReadHead();
        for (const auto& [name, value] : head.headers) {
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
      state.Connect(url);
      continue;
    }

    if (head.code < 0) {
      if (head.statusLine.empty())
        throw HttpError("Empty status line from " + peer + " (GET " + target + ")");
      throw HttpError(head.statusLine);
    }
    const bool allowsKeeping =
        !head.HasValue("connection", "close") && !head.HasValue("proxy-connection", "close");
    const BodyFraming framing = HasBody(head.code) ? reader.Framing(head) : BodyFraming{};

    const std::string exchange = "GET " + peer + target + (reused ? " (kept connection): " : ": ");
    if (IsRedirect(head) || head.code < 200 || head.code > 299) {
      Log(exchange + head.statusLine + ", refused");
      // The error body is read and dropped so that the connection can serve again, but a stalled one is
      // not waited for.
      reader.SetStallLimit(std::min(state.errorBodyStallLimitMs, state.noDataLimitMs));
      DiscardSink discard;
      try {
        reader.ReadBody(framing, discard, progress, BodyLimit::AtMost(kErrorBodyCapBytes));
      } catch (const ReadTimeout&) {
        throw;
      } catch (const std::exception& error) {
        Log(std::string("the error body is not read further: ") + error.what());
        throw HttpError(head.statusLine);
      }
      drop.keep = allowsKeeping && reader.Clean();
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
