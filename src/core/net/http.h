// The HTTP/1.1 client: one GET at a time, one kept connection, an in-memory cookie store.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "base/bounds.h"
#include "base/errors.h"
#include "base/ports.h"
#include "base/progress.h"
#include "net/proxy.h"

namespace updater {

// A 503 whose Retry-After asks for a wait of at most kRetryAfterCapMs; the message is the status line.
class RetryLater : public HttpError {
 public:
  RetryLater(const std::string& statusLine, int waitMs) : HttpError(statusLine), waitMs_(waitMs) {}
  int WaitMs() const { return waitMs_; }

 private:
  int waitMs_;
};

// A body that may arrive over several GETs: the sink keeps what came, and the next GET asks only for the
// rest (Range with If-Range) when the server gave a validator for it.
class ResumableBody : public ByteSink {
 public:
  virtual std::uint64_t Held() = 0;     // bytes already in the sink
  virtual std::string Validator() = 0;  // the validator of those bytes; empty: they cannot be continued
  // A 2xx head arrived: its body continues the held bytes, or starts the body over (the sink drops what it
  // held). validator is the answer's strong ETag, else its Last-Modified; empty when it gives neither.
  virtual void BodyStarts(bool continues, const std::string& validator) = 0;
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
  // The same into a body that may hold the start already: asks for the rest when it has a validator,
  // starts over otherwise, and when the server answers with the whole body or another range. The limit and
  // the progress events count the whole body, held bytes included. A cut body throws BodyCutShort.
  void Get(const std::string& url, ResumableBody& body, ProgressSink& progress, BodyLimit limit);

  // How long an error body may stall before the wait is given up (milliseconds).
  void SetErrorBodyStallLimit(int milliseconds);
  // How long any connection may deliver nothing, connecting included (milliseconds; kNoDataLimitMs unless
  // set).
  void SetNoDataLimit(int milliseconds);
  int NoDataLimit() const;
  // How long a response's head may take from its first read to its end (milliseconds; kHeadLimitMs unless
  // set; 0: no limit).
  void SetHeadLimit(int milliseconds);
  // The rate floor of every response (kRateFloorBytes in kRateWindowMs unless set; 0 bytes: none).
  void SetRateFloor(std::uint64_t bytes, int windowMs);
  // Where requests go through a proxy; none set: every request goes direct. Both outlive the client.
  void SetProxyChooser(ProxyChooser* chooser);
  // The logon a proxy that asks for Negotiate or NTLM gets; none set: only Basic, from the setting.
  void SetProxyLogon(ProxyLogon* logon);

 private:
  struct State;
  void Fetch(const std::string& url, ByteSink& body, ResumableBody* resumable, ProgressSink& progress,
             BodyLimit limit);

  std::unique_ptr<State> state_;
};

}  // namespace updater
