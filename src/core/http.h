// The HTTP/1.1 client: one GET at a time, one kept connection, an in-memory cookie store.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "bounds.h"
#include "errors.h"
#include "ports.h"
#include "progress.h"
#include "proxy.h"

namespace updater {

// What a body may hold: any size, at most a cap (the update list, its signature), or exactly the size the
// update list gives (a listed file). A head that announces another size is refused before the body, and a
// body that passes the size is cut at the first byte beyond it.
struct BodyLimit {
  std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max();
  bool exact = false;

  static BodyLimit Any() { return {}; }
  static BodyLimit AtMost(std::uint64_t bytes) { return {bytes, false}; }
  static BodyLimit Exactly(std::uint64_t bytes) { return {bytes, true}; }
};

// A body refused for its size, announced or received.
class BodyLimitExceeded : public HttpError {
 public:
  using HttpError::HttpError;
};

class HttpClient {
 public:
  explicit HttpClient(Network& network);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs the URL and writes the body into the sink. Throws NetworkError or HttpError with a message
  // meant for the user; for a refused status, the message is the status line as received.
  void Get(const std::string& url, ByteSink& body, ProgressSink& progress,
           BodyLimit limit = BodyLimit::Any());

  // How long an error body may stall before the wait is given up (milliseconds).
  void SetErrorBodyStallLimit(int milliseconds);
  // How long any connection may deliver nothing, connecting included (milliseconds; kNoDataLimitMs unless
  // set).
  void SetNoDataLimit(int milliseconds);
  // The rate floor of every response (kRateFloorBytes in kRateWindowMs unless set; 0 bytes: none).
  void SetRateFloor(std::uint64_t bytes, int windowMs);
  // Where requests go through a proxy; none set: every request goes direct. Both outlive the client.
  void SetProxyChooser(ProxyChooser* chooser);
  // The logon a proxy that asks for Negotiate or NTLM gets; none set: only Basic, from the setting.
  void SetProxyLogon(ProxyLogon* logon);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace updater
