/*
 * Reads an HTTP response from a socket through a buffer supplied by the caller: the head, then how
 * the body is framed, then the body itself into a sink. The unread bytes lie between begin_ and
 * end_; Fill adds at the end, while ReadLine and the body readers take from the front. The calls
 * go ReadHead, Framing, ReadBody, and body bytes that arrived along with the head stay in the
 * buffer for ReadBody to take first. Fill is where the stall limit, the rate floor and the head's
 * deadline end a wait, and Deliver is where body bytes are held to the limit.
 */
#include "net/response_reader.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "base/ascii.h"
#include "base/catalogue.h"
#include "base/sinks.h"
#include "base/support_log.h"
#include "net/url.h"

namespace updater {

namespace {

// No real body comes near this; a larger count is a broken or hostile server.
constexpr std::int64_t kMaxContentLength = std::int64_t{1} << 53;

// Only the text is put in lower case, so word must be given in lower case to be found.
bool ContainsIgnoreCase(const std::string& text, const char* word) {
  std::string lower;
  lower.reserve(text.size());
  for (char c : text) lower += AsciiLower(c);
  return lower.find(word) != std::string::npos;
}

// A short printable excerpt of what the server sent, for a message.
std::string Excerpt(const std::string& text) {
  constexpr std::size_t kMax = 64;
  std::string result = "'";
  for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Control bytes and everything from 0x7F up become '?', so neither a line end nor part of a
    // multi-byte character gets into the message.
    result += (byte < 0x20 || byte >= 0x7F) ? '?' : text[i];
  }
  if (text.size() > kMax) result += "...";
  return result + "'";
}

// "HTTP/1.1 200 OK" gives 200: the three digits after the first run of spaces. What stands before
// the space is not examined here.
int ParseStatusCode(const std::string& line) {
  std::size_t pos = line.find(' ');
  if (pos == std::string::npos) return -1;
  pos = line.find_first_not_of(' ', pos);
  if (pos == std::string::npos || line.size() - pos < 3) return -1;
  int code = 0;
  for (std::size_t i = pos; i < pos + 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return -1;
    code = code * 10 + (line[i] - '0');
  }
  // The code must end after three digits, so "2000" is refused instead of being read as 200.
  if (pos + 3 < line.size() && line[pos + 3] != ' ' && line[pos + 3] != '\t') return -1;
  return code;
}

// The size of a chunk-size line (extensions after ';' ignored), or -1.
std::int64_t ParseChunkSize(const std::string& line) {
  const std::string_view digits = TrimSpaceAndTab(std::string_view(line).substr(0, line.find(';')));
  // Fifteen hex digits stay below 2^60: nothing real is larger.
  if (digits.empty() || digits.size() > 15) return -1;
  // For "1a;x=1" the digits are "1a", giving 1 * 16 + 10 = 26. A sign is not a digit, so a
  // negative result can only be the -1 for a bad line.
  std::int64_t size = 0;
  for (char c : digits) {
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') {
      digit = AsciiLower(c) - 'a' + 10;
    } else {
      return -1;
    }
    size = size * 16 + digit;
  }
  return size;
}

// The steady clock does not jump when the system time is changed, which would otherwise upset the
// rate floor's deadlines.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Keeps a throwing progress handler away from the download, and closes each series also when the body fails.
class ProgressSeries {
 public:
  // As the handler's exception is caught, construction completes and the destructor is sure to
  // run, so BodyEnded is called even when BodyStarted threw.
  ProgressSeries(ProgressSink& sink, std::int64_t max) : sink_(sink) {
    try {
      sink_.BodyStarted(max);
    } catch (...) {
      LogIgnored("the progress handler");
    }
  }
  // This may run while another exception is on its way out; one escaping from here would end the
  // program.
  ~ProgressSeries() {
    try {
      sink_.BodyEnded();
    } catch (...) {
      LogIgnored("the progress handler");
    }
  }
  ProgressSeries(const ProgressSeries&) = delete;
  ProgressSeries& operator=(const ProgressSeries&) = delete;

  void Work(std::int64_t total) {
    try {
      sink_.BodyProgressed(total);
    } catch (...) {
      LogIgnored("the progress handler");
    }
  }

 private:
  ProgressSink& sink_;
};

}  // namespace

// The first header of the name wins. The pointer leads into headers, so it holds only while the
// head lives and its headers are not changed.
const std::string* ResponseHead::Find(const char* name) const {
  for (const auto& [headerName, value] : headers) {
    if (EqualsIgnoringAsciiCase(headerName, name)) return &value;
  }
  return nullptr;
}

// Unlike Find, this looks past the first header of the name; the value is compared as a whole.
bool ResponseHead::HasValue(const char* name, const char* value) const {
  for (const auto& [headerName, headerValue] : headers) {
    if (EqualsIgnoringAsciiCase(headerName, name) && EqualsIgnoringAsciiCase(headerValue, value)) return true;
  }
  return false;
}

bool ResponseHead::AllowsKeeping() const {
  return !HasValue("connection", "close") && !HasValue("proxy-connection", "close");
}

ResponseReader::ResponseReader(Socket& socket, char* buffer, std::size_t capacity, std::string peer,
                               std::string target)
    : socket_(socket),
      buffer_(buffer),
      capacity_(capacity),
      peer_(std::move(peer)),
      target_(std::move(target)) {}

// Callers count on this never returning: ReadHead, for one, uses headers.back() right after the
// check that would have thrown for an empty list.
void ResponseReader::Malformed(const std::string& what) const {
  throw HttpError(Reason(TextId::MalformedResponse, {peer_, target_, what}));
}

void ResponseReader::SetRateFloor(std::uint64_t bytes, int windowMs) {
  if (bytes == 0) {
    rateFloor_.reset();
  } else {
    // The window starts with this call, so time spent waiting for the first byte counts against
    // the server.
    rateFloor_.emplace(bytes, windowMs, NowMs());
  }
}

void ResponseReader::HeadTooSlow() const {
  throw HttpError(Reason(TextId::HeadTooSlow, {peer_, DurationText(headLimitMs_), target_}));
}

void ResponseReader::TooSlow() const {
  // rateFloor_ must be set; Fill comes here only when the floor decided the length of the wait.
  const RateFloor& floor = *rateFloor_;
  const int windowMs = static_cast<int>(floor.WindowMs());
  throw BelowRateFloor(
      Reason(TextId::TooSlow, {peer_, std::to_string(floor.ArrivedWithin(NowMs())), DurationText(windowMs),
                               std::to_string(floor.FloorBytes()), target_}));
}

std::size_t ResponseReader::Fill() {
  // A drained buffer starts again at the front, which gives the body readers its full capacity on
  // each read. ReadLine, which may hold part of a line, makes its own room.
  if (begin_ == end_) begin_ = end_ = 0;
  // Data that is already there is taken whatever the time: only the server's slowness ends a response.
  bool rateDecides = false;
  int waitMs = stallLimitMs_;
  if (rateFloor_) {
    // A deadline already past becomes a wait of 0, which still lets waiting data be taken before
    // the response is given up.
    const std::int64_t left = std::max<std::int64_t>(0, rateFloor_->DeadlineMs() - NowMs());
    // A stall limit of 0 or less means none, so the floor then decides alone. With a stall limit
    // of 30000 ms and 12000 ms left to the floor's deadline, the wait is 12000 ms and running out
    // of it is reported by TooSlow.
    if (waitMs <= 0 || left < waitMs) {
      waitMs = static_cast<int>(left);
      rateDecides = true;
    }
  }
  // While a head is read, its deadline may end the wait sooner still.
  bool headDecides = false;
  waitMs = SoonerWait(waitMs, stallLimitMs_ > 0 || rateDecides, headDeadline_, headDecides);
  if ((stallLimitMs_ > 0 || rateDecides || headDecides) && !socket_.WaitReadable(waitMs)) {
    // The head's deadline was applied last and may have shortened a wait the floor had already
    // set, so it is asked first; the error then names the limit that really ended the wait.
    if (headDecides) HeadTooSlow();
    if (rateDecides) TooSlow();
    throw ReadTimeout(Reason(TextId::ReadTimedOutGet, {peer_, DurationText(stallLimitMs_), target_}));
  }
  const std::size_t received = socket_.Receive(buffer_ + end_, capacity_ - end_);
  // A count of 0 is taken as the peer's close, so there must be free room behind end_ whenever
  // Fill is called.
  if (received == 0) peerClosed_ = true;
  if (rateFloor_) rateFloor_->Arrived(NowMs(), received);
  end_ += received;
  bytesReceived_ += received;
  return received;
}

void ResponseReader::FillOrFail(const char* during) {
  // For readers that still need bytes, a close is an error. ReadToClose calls Fill itself, because
  // there the close is the regular end of the body.
  if (Fill() == 0) {
    throw NetworkError(Reason(TextId::ConnectionClosed, {peer_, during, target_}));
  }
}

std::string ResponseReader::ReadLine(const char* during) {
  std::size_t scanned = 0;  // bytes after begin_ known to hold no line feed
  for (;;) {
    const char* start = buffer_ + begin_;
    const void* lineFeed = std::memchr(start + scanned, '\n', end_ - begin_ - scanned);
    if (lineFeed != nullptr) {
      // consumed includes the line feed and length does not: for "OK\r\n" consumed is 4, and
      // length goes from 3 to 2 once the CR is dropped. A line ended by a bare line feed is
      // accepted as well.
      const auto consumed = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - start) + 1;
      std::size_t length = consumed - 1;
      if (length > 0 && start[length - 1] == '\r') --length;
      if (length > kMaxLineLength) break;
      std::string line(start, length);
      begin_ += consumed;
      return line;
    }
    // Room for the longest line and its CR: anything more without a line feed is too long already.
    if (end_ - begin_ > kMaxLineLength + 1) break;
    // The unfinished line moves to the front when the space behind it gets short. The buffer must
    // hold at least kMaxLineLength + 2 bytes, or a line of the greatest length would leave no room
    // to receive its end.
    if (capacity_ - end_ < kMaxLineLength + 2) {
      std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    // All that is buffered has been searched, so the next memchr looks only at new bytes. The
    // count is relative to begin_ and therefore survives the move above.
    scanned = end_ - begin_;
    FillOrFail(during);
  }
  throw HttpError(Reason(TextId::LineTooLong, {peer_, std::to_string(kMaxLineLength), target_}));
}

// The counters belong to the caller and run over one whole head or trailer. ReadLine limits each
// single line; this limits their sum, without which endless short lines could go on being
// collected.
void ResponseReader::CountHeadLine(std::size_t lineBytes, std::size_t& lines, std::size_t& bytes,
                                   const char* what) const {
  bytes += lineBytes;
  if (bytes > kHeadCapBytes)
    Malformed(std::string(what) + " exceed " + std::to_string(kHeadCapBytes) + " bytes");
  if (++lines > kHeadCapLines)
    Malformed(std::string(what) + " exceed " + std::to_string(kHeadCapLines) + " lines");
}

ResponseHead ResponseReader::ReadHead() {
  // The deadline holds from the first read of the head to its empty line, and for no later read.
  if (headLimitMs_ > 0) headDeadline_.emplace(headLimitMs_);
  // A guard object, because the function also leaves by the early return and by exceptions. A
  // deadline left behind would end the body's reads in Fill.
  struct EndDeadline {
    std::optional<Deadline>& deadline;
    ~EndDeadline() { deadline.reset(); }
  } endDeadline{headDeadline_};

  ResponseHead head;
  head.statusLine = ReadLine(LoggedText(TextId::StatusLineArrived));
  head.code = ParseStatusCode(head.statusLine);
  // An unreadable status line comes back with a negative code and no headers, and what follows it
  // stays unread, so the caller must check the code before going on.
  if (head.code < 0) return head;

  std::size_t headBytes = head.statusLine.size();
  std::size_t headLines = 0;
  for (;;) {
    std::string line = ReadLine(LoggedText(TextId::HeadersComplete));
    if (line.empty()) break;
    CountHeadLine(line.size(), headLines, headBytes, "the headers");
    if (line.front() == ' ' || line.front() == '\t') {
      // A folded line continues the header before it.
      if (head.headers.empty()) Malformed("header line without a name " + Excerpt(line));
      // "b" followed by the line "  c" becomes "b c": the blanks at the fold shrink to one space.
      head.headers.back().second.append(" ").append(TrimSpaceAndTab(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) Malformed("header line without a colon " + Excerpt(line));
    std::string name(TrimSpaceAndTab(std::string_view(line).substr(0, colon)));
    if (name.empty()) Malformed("header line without a name " + Excerpt(line));
    // Repeated names stay separate entries in the order they came, which lets Framing compare
    // several Content-Length headers.
    head.headers.emplace_back(std::move(name),
                              std::string(TrimSpaceAndTab(std::string_view(line).substr(colon + 1))));
  }
  return head;
}

BodyFraming ResponseReader::Framing(const ResponseHead& head) const {
  BodyFraming framing;
  // Tells a stated length of 0 from no length at all, as framing.length alone cannot.
  bool hasLength = false;
  for (const auto& [name, value] : head.headers) {
    if (!EqualsIgnoringAsciiCase(name, "content-length")) continue;
    std::int64_t length = 0;
    if (value.empty()) Malformed("Content-Length " + Excerpt(value) + " is not a byte count");
    for (char c : value) {
      // The size is checked before each further digit, so the product below starts from at most
      // 2^53 and stays far inside 64 bits however many digits the server sends.
      if (c < '0' || c > '9' || length > kMaxContentLength) {
        Malformed("Content-Length " + Excerpt(value) + " is not a byte count");
      }
      length = length * 10 + (c - '0');
    }
    if (length > kMaxContentLength)
      Malformed("Content-Length " + Excerpt(value) + " is beyond any real file");
    // Repeating the same length is harmless: 5 and 5 pass, 5 and 7 do not.
    if (hasLength && length != framing.length) Malformed("Content-Length headers disagree");
    hasLength = true;
    framing.length = length;
  }
  if (hasLength && framing.length > 0) {
    framing.kind = BodyKind::Length;
    return framing;
  }
  for (const auto& [name, value] : head.headers) {
    if (EqualsIgnoringAsciiCase(name, "transfer-encoding") && ContainsIgnoreCase(value, "chunked")) {
      framing.kind = BodyKind::Chunked;
      return framing;
    }
  }
  framing.kind = hasLength ? BodyKind::None : BodyKind::ToClose;
  return framing;
}

void ResponseReader::CheckAnnounced(const BodyFraming& framing, const BodyLimit& limit) const {
  // These two kinds state no total in advance; Deliver holds them to the limit as the bytes come.
  if (framing.kind == BodyKind::Chunked || framing.kind == BodyKind::ToClose) return;
  const auto announced = static_cast<std::uint64_t>(framing.length);
  // With a limit of 100, an announced 90 passes as a cap but not as an exact size, and is then
  // refused before any of the body is read.
  if (limit.exact ? announced == limit.maxBytes : announced <= limit.maxBytes) return;
  throw BodyLimitExceeded(
      Reason(limit.exact ? TextId::BodyAnnouncedListed : TextId::BodyAnnouncedCap,
             {peer_, std::to_string(announced), target_, std::to_string(limit.maxBytes)}));
}

void ResponseReader::PassedLimit() const {
  throw BodyLimitExceeded(Reason(limit_.exact ? TextId::BodyBeyondListed : TextId::BodyBeyondCap,
                                 {peer_, std::to_string(limit_.maxBytes), target_}));
}

void ResponseReader::Deliver(ByteSink& sink, const char* data, std::size_t count) {
  // bodyBytes_ never exceeds maxBytes, so the subtraction cannot wrap, whereas a sum might. With a
  // limit of 100 and 90 delivered, 10 more pass and 11 throw, with none of those 11 written.
  if (count > limit_.maxBytes - bodyBytes_) PassedLimit();
  sink.Write(data, count);
  bodyBytes_ += count;
}

void ResponseReader::ReadBody(const BodyFraming& framing, ByteSink& sink, ProgressSink& progress,
                              const BodyLimit& limit) {
  // Set anew for each body, so that bytes counted for an earlier one do not use up this one's
  // limit.
  limit_ = limit;
  bodyBytes_ = 0;
  switch (framing.kind) {
    case BodyKind::None:
      return;
    case BodyKind::Length:
      CheckAnnounced(framing, limit);
      // The sink reserves only after the announced length has passed the check, so a refused size
      // never claims space.
      sink.Reserve(framing.length);
      ReadKnownLength(framing.length, sink, progress, LoggedText(TextId::BodyComplete));
      return;
    case BodyKind::Chunked:
      ReadChunked(sink, progress);
      return;
    case BodyKind::ToClose:
      ReadToClose(sink, progress);
      return;
  }
}

bool ResponseReader::DropErrorBody(const BodyFraming& framing, ProgressSink& progress, int stallLimitMs) {
  // The new stall limit stays in force after the return.
  SetStallLimit(stallLimitMs);
  DiscardSink discard;
  try {
    ReadBody(framing, discard, progress, BodyLimit::AtMost(kErrorBodyCapBytes));
  } catch (const ReadTimeout&) {
    // A stall is passed on to the caller, while other standard exceptions are logged and give
    // false: the body was then not read to its end.
    throw;
  } catch (const std::exception& error) {
    Log(WithoutQueryOf(target_, std::string("the error body is not read further: ") + error.what()));
    return false;
  }
  return Clean();
}

void ResponseReader::ReadKnownLength(std::int64_t length, ByteSink& sink, ProgressSink& progress,
                                     const char* during) {
  // ReadChunked calls this once for each chunk, so a chunked body shows up as one progress series
  // per chunk, each with its own total.
  ProgressSeries series(progress, length);
  std::int64_t total = 0;
  std::int64_t nextReport = kProgressBlock;
  const auto take = [&] {
    // Never takes more than the length still needs: with 4 bytes missing and 9 buffered, 4 are
    // taken and 5 stay for whatever reads next, such as the line end after a chunk.
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(end_ - begin_), length - total));
    Deliver(sink, buffer_ + begin_, count);
    begin_ += count;
    total += static_cast<std::int64_t>(count);
  };
  // The first block is what came with the headers; the next ones are reported per full block.
  if (begin_ < end_) {
    take();
    series.Work(total);
    nextReport = total + kProgressBlock;
  }
  while (total < length) {
    FillOrFail(during);
    take();
    // Were a block 10 bytes, a first piece of 3 in a body of 40 would put the reports at 13, 23
    // and 33. Stopping short of length leaves the final total to the next line, so it is not
    // reported twice.
    for (; nextReport < length && nextReport <= total; nextReport += kProgressBlock) series.Work(nextReport);
    if (total == length) series.Work(total);
  }
}

void ResponseReader::ReadChunked(ByteSink& sink, ProgressSink& progress) {
  const char* const kDuring = LoggedText(TextId::ChunkedBodyComplete);
  for (;;) {
    // For the lines "5", "hello", "0" and an empty one, the size is 5, five bytes are delivered,
    // the line end after them is read as an empty line, and the size 0 leaves the loop for the
    // trailers.
    const std::string sizeLine = ReadLine(kDuring);
    const std::int64_t size = ParseChunkSize(sizeLine);
    if (size < 0) Malformed("chunk size " + Excerpt(sizeLine) + " is not a hexadecimal count");
    if (size == 0) break;
    // A chunk that would pass the limit is refused before its first byte.
    if (static_cast<std::uint64_t>(size) > limit_.maxBytes - bodyBytes_) PassedLimit();
    ReadKnownLength(size, sink, progress, kDuring);
    if (!ReadLine(kDuring).empty()) Malformed("chunk data not followed by a line end");
  }
  // Trailer lines, up to the empty line that ends the body, capped as a head is.
  std::size_t trailerLines = 0;
  std::size_t trailerBytes = 0;
  // The trailers' content is dropped, but they must be read: left in the buffer, they would stand
  // in front of whatever is read next.
  for (std::string line = ReadLine(kDuring); !line.empty(); line = ReadLine(kDuring)) {
    CountHeadLine(line.size(), trailerLines, trailerBytes, "the trailers");
  }
}

void ResponseReader::ReadToClose(ByteSink& sink, ProgressSink& progress) {
  // No length is known, so the series starts with 0 as its total.
  ProgressSeries series(progress, 0);
  std::int64_t total = 0;
  std::int64_t nextReport = kProgressBlock;
  if (begin_ < end_) {
    Deliver(sink, buffer_ + begin_, end_ - begin_);
    total = static_cast<std::int64_t>(end_ - begin_);
    begin_ = end_;
    series.Work(total);
    nextReport = total + kProgressBlock;
  }
  // The last, shorter block goes into the sink without a report.
  while (Fill() > 0) {
    Deliver(sink, buffer_ + begin_, end_ - begin_);
    total += static_cast<std::int64_t>(end_ - begin_);
    begin_ = end_;
    // One read may bring several blocks' worth of bytes, and each block passed gets its own
    // report.
    for (; nextReport <= total; nextReport += kProgressBlock) series.Work(nextReport);
  }
}

}  // namespace updater
