// Reads one HTTP/1.1 response from a socket: the status line, the header lines and the body in its three
// delimitations, reporting progress as the body arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/bounds.h"
#include "base/deadline.h"
#include "base/errors.h"
#include "base/ports.h"
#include "base/progress.h"
#include "net/rate_floor.h"

namespace updater {

// A line longer than this, without its line end, fails the download.
inline constexpr std::size_t kMaxLineLength = 16384;
// Progress is reported after each block of this many bytes.
inline constexpr std::int64_t kProgressBlock = 32768;

// No byte arrived within the stall limit, or too few within the rate floor's stretch.
class ReadTimeout : public NetworkError {
 public:
  using NetworkError::NetworkError;
};

// Too few bytes within the rate floor's stretch: a server that keeps the line busy this slowly is not asked
// again.
class BelowRateFloor : public ReadTimeout {
 public:
  using ReadTimeout::ReadTimeout;
};

struct ResponseHead {
  std::string statusLine;                                    // as received, without its line end
  int code = -1;                                             // -1 when the status line carries no valid code
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent, values trimmed

  // The first header of that name (compared without regard to case), or nullptr.
  const std::string* Find(const char* name) const;
  // True when some header of that name has this value, compared without regard to case and blanks.
  bool HasValue(const char* name, const char* value) const;
  // True unless Connection or Proxy-Connection says close.
  bool AllowsKeeping() const;
};

// The body's delimitation a head announces: a length > 0, chunked, up to the close, or none.
enum class BodyKind { None, Length, Chunked, ToClose };
struct BodyFraming {
  BodyKind kind = BodyKind::None;
  std::int64_t length = 0;
};

class ResponseReader {
 public:
  // buffer is the client's, reused from response to response; it must hold more than the longest line.
  // peer ("host:port") and target name the exchange in messages.
  ResponseReader(Socket& socket, char* buffer, std::size_t capacity, std::string peer, std::string target);

  // The status line and, when it has a valid code, the header lines up to the empty line, within the head
  // limit and kHeadCapLines and kHeadCapBytes.
  ResponseHead ReadHead();

  // How the head delimits its body. Throws HttpError for a Content-Length that is not a plain count or lies
  // beyond any real file, and for Content-Length headers that disagree.
  BodyFraming Framing(const ResponseHead& head) const;
  // Throws HttpError when the length the framing announces does not fit the limit: read nothing of such a
  // body.
  void CheckAnnounced(const BodyFraming& framing, const BodyLimit& limit) const;
  // The body, delimited as framing says, into the sink. Progress events that throw are ignored. A body that
  // passes the limit's size is cut there: the bytes beyond never reach the sink, and HttpError says why.
  void ReadBody(const BodyFraming& framing, ByteSink& sink, ProgressSink& progress,
                const BodyLimit& limit = BodyLimit::Any());
  // Reads and drops an error's body (a refused status, a proxy's 407) so that the connection can serve again,
  // waiting at most stallLimitMs for each read: a stalled one is not waited for. True when the connection is
  // left clean. A ReadTimeout goes on to the caller; any other failure is logged and leaves it unclean.
  bool DropErrorBody(const BodyFraming& framing, ProgressSink& progress, int stallLimitMs);

  // From now on each read waits at most this long for data (0: no limit).
  void SetStallLimit(int milliseconds) { stallLimitMs_ = milliseconds; }
  // From now on each head must be complete this long after its first read began (0: no limit).
  void SetHeadLimit(int milliseconds) { headLimitMs_ = milliseconds; }
  // From now on, fewer than bytes in any stretch of windowMs end the response (see RateFloor).
  void SetRateFloor(std::uint64_t bytes, int windowMs);

  std::uint64_t BytesReceived() const { return bytesReceived_; }
  // True when the response left nothing behind and the server has not closed: the connection can serve
  // another request.
  bool Clean() const { return begin_ == end_ && !peerClosed_; }

 private:
  std::string ReadLine(const char* during);
  // Receives more after what is buffered; returns the count, 0 when the peer closed.
  std::size_t Fill();
  void FillOrFail(const char* during);

  // Passes the bytes to the sink within the body's limit.
  void Deliver(ByteSink& sink, const char* data, std::size_t count);
  [[noreturn]] void PassedLimit() const;
  [[noreturn]] void TooSlow() const;
  [[noreturn]] void HeadTooSlow() const;
  // Counts one more line of a head or of the trailers against kHeadCapLines and kHeadCapBytes.
  void CountHeadLine(std::size_t lineBytes, std::size_t& lines, std::size_t& bytes, const char* what) const;

  void ReadKnownLength(std::int64_t length, ByteSink& sink, ProgressSink& progress, const char* during);
  void ReadChunked(ByteSink& sink, ProgressSink& progress);
  void ReadToClose(ByteSink& sink, ProgressSink& progress);

  [[noreturn]] void Malformed(const std::string& what) const;

  Socket& socket_;
  char* buffer_;
  std::size_t capacity_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string peer_;
  std::string target_;
  int stallLimitMs_ = 0;
  int headLimitMs_ = 0;
  std::optional<Deadline> headDeadline_;  // while a head is read
  std::optional<RateFloor> rateFloor_;
  bool peerClosed_ = false;
  std::uint64_t bytesReceived_ = 0;
  BodyLimit limit_;
  std::uint64_t bodyBytes_ = 0;
};

}  // namespace updater
