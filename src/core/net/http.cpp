#include "net/http.h"

#include <memory>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "base/catalogue.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "net/connection.h"
#include "net/connection_settings.h"
#include "net/cookies.h"
#include "net/proxy_exchange.h"
#include "net/response_reader.h"
#include "net/url.h"

namespace updater {

namespace {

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
  const std::string_view bytes = std::string_view(*range).substr(6);
  const std::size_t dash = bytes.find('-');
  const std::size_t slash = bytes.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
  const auto first = CountOf(bytes.substr(0, dash));
  const auto last = CountOf(bytes.substr(dash + 1, slash - dash - 1));
  const auto size = CountOf(bytes.substr(slash + 1));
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

// One GET: the URL and what its request carries, and where its body and progress go.
struct GetRequest {
  GetRequest(Url parsed, ByteSink& sink, ResumableBody* resumableBody, ProgressSink& progressSink,
             BodyLimit bodyLimit, const CookieJar& jar)
      : url(std::move(parsed)),
        target(url.RequestTarget()),
        requestPath(url.path + url.document),
        peer(url.Authority()),
        cookies(jar.HeaderFor(url.host, requestPath, url.Secure())),
        body(sink),
        resumable(resumableBody),
        progress(progressSink),
        limit(bodyLimit),
        held(resumable ? resumable->Held() : 0) {
    // Held bytes are continued only under a validator, so that a file changed meanwhile comes whole.
    const std::string validator = held > 0 ? resumable->Validator() : std::string();
    asksRange = held > 0 && held < limit.maxBytes && !validator.empty();
    if (asksRange) range = "Range: bytes=" + std::to_string(held) + "-\r\nIf-Range: " + validator + "\r\n";
  }

  Url url;
  std::string target;       // the path, document and query the server is asked for
  std::string requestPath;  // the path cookies are matched against
  std::string peer;         // "host:port", for messages
  std::string cookies;      // the Cookie header's value; empty: none
  ByteSink& body;
  ResumableBody* resumable;  // the body, when it may hold the start already
  ProgressSink& progress;
  BodyLimit limit;
  std::uint64_t held;  // bytes the body holds already
  bool asksRange = false;
  std::string range;  // the Range and If-Range lines, or empty
};

// How the log names the exchange, up to the status line.
std::string ExchangeName(const GetRequest& get, const std::optional<ProxyServer>& proxy, bool reused) {
  return "GET " + get.peer + WithoutQuery(get.target) + (proxy ? " through " + ProxyName(*proxy) : "") +
         (reused ? " (kept connection): " : ": ");
}

void StoreCookies(CookieJar& jar, const GetRequest& get, const ResponseHead& head) {
  for (const auto& [name, value] : head.headers) {
    if (EqualsIgnoringAsciiCase(name, "set-cookie")) {
      jar.StoreSetCookie(get.url.host, get.requestPath, get.url.Secure(), value);
    } else if (EqualsIgnoringAsciiCase(name, "set-cookie2")) {
      jar.StoreSetCookie2(get.url.host, get.requestPath, get.url.Secure(), value);
    }
  }
}

// A refused answer as the user is told it: a 503's short wait, the proxy named for a 5xx that may be its own
// (the origin down), else the status line.
[[noreturn]] void ThrowRefusal(const ResponseHead& head, const std::optional<ProxyServer>& proxy) {
  if (head.code == 503) {
    if (const auto waitMs = RetryAfterMs(head)) throw RetryLater(head.statusLine, *waitMs);
  }
  throw HttpError(proxy && head.code >= 500
                      ? ProxyAnswerMessage(*proxy, TextId::ProxyAnswered, head.statusLine)
                      : head.statusLine);
}

// True when a 206 continues the held bytes the GET asked on from; limit becomes what is left of the body. A
// 206 that does not continue them exactly within the limit throws BodyCutShort, the held bytes dropped.
bool ContinuesHeld(const GetRequest& get, const ResponseHead& head, const std::string& exchange,
                   BodyLimit& limit) {
  if (!get.asksRange || head.code != 206) return false;
  std::uint64_t total = 0;
  const bool fits = ContinuesAt(head, get.held, total) &&
                    (get.limit.exact ? total == get.limit.maxBytes : total <= get.limit.maxBytes);
  if (!fits) {
    const std::string* answered = head.Find("content-range");
    get.resumable->BodyStarts(false, {});
    throw BodyCutShort(Reason(TextId::RangeStartsOver, {get.peer, get.target, std::to_string(get.held),
                                                        answered ? *answered : std::string()}));
  }
  limit = get.limit.exact ? BodyLimit::Exactly(total - get.held)
                          : BodyLimit::AtMost(get.limit.maxBytes - get.held);
  Log(exchange + head.statusLine + ", continuing at byte " + std::to_string(get.held));
  return true;
}

// A 2xx answer's body into the GET's sink (the rest of it, when the answer continues the held bytes). True
// when the connection can serve the next GET.
bool ReadBody(const GetRequest& get, ResponseReader& reader, const ResponseHead& head,
              const BodyFraming& framing, const std::string& exchange) {
  BodyLimit limit = get.limit;
  std::optional<OffsetProgress> continued;
  if (get.resumable != nullptr) {
    if (ContinuesHeld(get, head, exchange, limit))
      continued.emplace(get.progress, static_cast<std::int64_t>(get.held));
    get.resumable->BodyStarts(continued.has_value(), ValidatorOf(head));
  }
  reader.CheckAnnounced(framing, limit);
  try {
    reader.ReadBody(framing, get.body, continued ? static_cast<ProgressSink&>(*continued) : get.progress,
                    limit);
  } catch (const BelowRateFloor&) {
    throw;
  } catch (const NetworkError& error) {
    throw BodyCutShort(error.what());
  }
  const bool keep = head.AllowsKeeping() && reader.Clean();
  Log(exchange + head.statusLine + ", " + std::to_string(reader.BytesReceived()) + " bytes received");
  return keep;
}

}  // namespace

struct HttpClient::State {
  explicit State(Network& network) : settings(network), connection(settings) {}

  ConnectionSettings settings;
  KeptConnection connection;
  CookieJar cookies;
  std::uint64_t rateFloorBytes = kRateFloorBytes;
  int rateWindowMs = kRateWindowMs;

  // Sends the request and reads the answer's head. nullopt when a kept connection fails before any byte of an
  // answer came: the server may have closed it just as the request went out.
  std::optional<ResponseHead> SendAndReadHead(const GetRequest& get, const std::string& request,
                                              ResponseReader& reader, bool proxied, bool reused) {
    try {
      connection.Send(request);
      return ReadLastHead(get, reader, proxied);
    } catch (const NetworkError&) {
      if (!reused || reader.BytesReceived() != 0) throw;
      return std::nullopt;
    }
  }

  // The head after any 100 Continue, with the cookies of each head stored (none of a proxy's 407). A head
  // without a valid status code throws HttpError: its status line, or that it was empty.
  ResponseHead ReadLastHead(const GetRequest& get, ResponseReader& reader, bool proxied) {
    for (int interimHeads = 0;; ++interimHeads) {
      ResponseHead head = reader.ReadHead();
      if (head.code < 0) {
        throw HttpError(head.statusLine.empty() ? Reason(TextId::EmptyStatusLine, {get.peer, get.target})
                                                : head.statusLine);
      }
      if (!(proxied && head.code == 407)) StoreCookies(cookies, get, head);
      if (head.code != 100) return head;
      if (interimHeads == kMaxInterimHeads) {
        throw HttpError(Reason(TextId::InterimAnswers,
                               {get.peer, std::to_string(kMaxInterimHeads), head.statusLine, get.target}));
      }
    }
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

void HttpClient::SetHeadLimit(int milliseconds) {
  state_->settings.headLimitMs = milliseconds;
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
  const GetRequest get(ParseUrl(urlText), body, resumable, progress, limit, state.cookies);
  ConnectionHold hold(state.connection);
  bool reused = state.connection.OpenFor(get.url);
  // Plain http through a proxy: the proxy is given the whole URL, and a logon when it asks for one.
  const std::optional<ProxyServer> proxy = get.url.Secure() ? std::nullopt : state.connection.Proxy();
  const std::string sentTarget = proxy ? "http://" + get.peer + get.target : get.target;
  std::optional<ProxyAuthorization> authorization;
  if (proxy) authorization.emplace(*proxy, state.settings.proxyLogon);

  for (;;) {
    const std::string request = BuildRequest(
        get.url, sentTarget, get.cookies, authorization ? authorization->Value() : std::string(), get.range);
    ResponseReader reader = state.connection.Reader(get.peer, get.target);
    reader.SetRateFloor(state.rateFloorBytes, state.rateWindowMs);
    const std::optional<ResponseHead> head =
        state.SendAndReadHead(get, request, reader, proxy.has_value(), reused);
    if (!head) {
      // Nothing of an answer came on the kept connection: one more try on a new one.
      reused = false;
      state.connection.Reconnect(get.url);
      continue;
    }
    const BodyFraming framing = HasBody(head->code) ? reader.Framing(*head) : BodyFraming{};
    const std::string exchange = ExchangeName(get, proxy, reused);
    const int errorStallMs = state.settings.ErrorBodyStallMs();

    if (authorization && head->code == 407) {
      Log(exchange + head->statusLine + " from the proxy " + ProxyName(*proxy));
      const bool keep = reader.DropErrorBody(framing, progress, errorStallMs) && head->AllowsKeeping();
      if (!authorization->Answer(*head)) {
        hold.KeepIf(keep);
        throw HttpError(ProxyAnswerMessage(*proxy, TextId::ProxyLogonRefused, head->statusLine));
      }
      reused = keep;
      if (!keep) state.connection.Reconnect(get.url);
      continue;
    }
    if (IsRedirect(*head) || head->code < 200 || head->code > 299) {
      Log(exchange + head->statusLine + ", refused");
      hold.KeepIf(reader.DropErrorBody(framing, progress, errorStallMs) && head->AllowsKeeping());
      ThrowRefusal(*head, proxy);
    }
    hold.KeepIf(ReadBody(get, reader, *head, framing, exchange));
    return;
  }
}

}  // namespace updater
