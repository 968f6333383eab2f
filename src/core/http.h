// The HTTP/1.1 client: one GET at a time, one kept connection, an in-memory cookie store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ports.h"
#include "progress.h"

namespace updater {

// A connection that delivers no byte for this long, connecting included, fails the download.
inline constexpr int kNoDataLimitMs = 60000;

class HttpClient {
 public:
  explicit HttpClient(Network& network);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GETs the URL and writes the body into the sink. Throws NetworkError or HttpError with a message
  // meant for the user; for a refused status, the message is the status line as received.
  void Get(const std::string& url, ByteSink& body, ProgressSink& progress);

  // How long an error body may stall before the wait is given up (milliseconds).
  void SetErrorBodyStallLimit(int milliseconds);
  // How long any connection may deliver nothing, connecting included (milliseconds; kNoDataLimitMs unless
  // set).
  void SetNoDataLimit(int milliseconds);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace updater
