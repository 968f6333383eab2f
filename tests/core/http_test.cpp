/*
 * Checks what HttpClient sends, accepts, refuses and reports for its GET requests. Many tests talk
 * to a ScriptedServer, which plays one list of steps per connection, and Fetch gathers the result
 * of a Get into an Outcome of body, progress events and error. Where the split of the bytes or the
 * kind of connection matters, PieceNetwork or SchemeNetwork takes the place of real sockets.
 * Timing tests shorten the client's limits and measure the elapsed time, with slack for a busy
 * machine. The parameterized suites hold their scripts and expectations in tables.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/bounds.h"
#include "base/errors.h"
#include "base/sinks.h"
#include "support/real_network.h"
#include "support/scripted_server.h"

namespace updater {
namespace {

using testing::Action;
using testing::Answer;
using testing::Close;
using testing::Pause;
using testing::ReadRequest;
using testing::RealNetwork;
using testing::Script;
using testing::ScriptedServer;
using testing::Send;

// Records each event as "begin N", "work N" or "end"; can be told to throw from every event.
class RecordingProgress : public ProgressSink {
 public:
  void BodyStarted(std::int64_t max) override { Note("begin " + std::to_string(max)); }
  void BodyProgressed(std::int64_t count) override { Note("work " + std::to_string(count)); }
  void BodyEnded() override { Note("end"); }

  std::vector<std::string> events;
  bool throws = false;

 private:
  // Records the event before throwing, so that a test can still see which calls were made when
  // every one of them fails.
  void Note(std::string event) {
    events.push_back(std::move(event));
    if (throws) throw std::runtime_error("the progress bar refuses the value");
  }
};

using Events = std::vector<std::string>;

// Content-Length is taken from the body, so the two agree. Each extra header has to bring its own
// line end, because the blank line that closes the head follows directly.
std::string Ok(const std::string& body, const std::string& extraHeaders = "") {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders +
         "\r\n" + body;
}

std::string X(std::size_t count) {
  return std::string(count, 'x');
}

// The whole request as the server must receive it, compared byte for byte: the order of the
// headers and the blanks count. The cookie line comes last and is left out when there is no
// cookie.
std::string Request(const std::string& target, std::uint16_t port, const std::string& cookie = "") {
  return "GET " + target +
         " HTTP/1.1\r\n"
         "Content-Type: text/html\r\n"
         "Host: 127.0.0.1:" +
         std::to_string(port) +
         "\r\n"
         "Accept: text/html, */*\r\n"
         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

// What one Get did.
struct Outcome {
  // Whatever reached the sink, also when the Get failed, so a download that breaks off shows its
  // partial body here.
  std::string body;
  Events events;
  std::string error;  // the failure's message; empty on success
  // Which of the two exception types was caught, or empty on success. The tests keep them apart
  // because the same trouble could otherwise pass under the wrong type.
  std::string errorKind;
};

// Turns the two expected failures into data. Any other exception passes through and fails the
// calling test. The body and the events are copied after the catch blocks, so they are filled in
// for failures too.
Outcome Fetch(HttpClient& client, const std::string& url) {
  Outcome outcome;
  StringSink sink;
  RecordingProgress progress;
  try {
    client.Get(url, sink, progress);
  } catch (const HttpError& error) {
    outcome.error = error.what();
    outcome.errorKind = "HttpError";
  } catch (const NetworkError& error) {
    outcome.error = error.what();
    outcome.errorKind = "NetworkError";
  }
  outcome.body = sink.bytes;
  outcome.events = progress.events;
  return outcome;
}

// ---------------------------------------------------------------------------------------------------------
// The request

TEST(HttpRequest, SendsTheRequestLineAndTheFourHeaderLinesExactly) {
  ScriptedServer server({{ReadRequest(), Send(Ok("x")), ReadRequest(), Send(Ok("y"))}});
  RealNetwork network;
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, server.Url("/update/updatelist.txt?v=1")).error, "");
  // A list entry with blanks and line ends cannot break the request line or add a header.
  EXPECT_EQ(Fetch(client, server.Url("/u/a b\r\nX: 1.dll")).error, "");
  // In the second target each blank becomes %20 and the CR and LF become %0D%0A, while the colon
  // stays. The text "X: 1.dll" therefore remains part of the path and does not become a header
  // line.
  const std::vector<std::string> expected = {Request("/update/updatelist.txt?v=1", server.Port()),
                                             Request("/u/a%20b%0D%0AX:%201.dll", server.Port())};
  EXPECT_EQ(server.Requests(), expected);
}

TEST(HttpRequest, ARefusedConnectionNamesHostAndPort) {
  std::uint16_t port;
  {
    // Lives only for this block: it is used to obtain a port number that nothing should be
    // listening on once the server is gone.
    ScriptedServer closed({});
    port = closed.Port();
  }
  RealNetwork network;
  HttpClient client(network);
  const Outcome outcome = Fetch(client, "http://127.0.0.1:" + std::to_string(port) + "/a");
  EXPECT_EQ(outcome.errorKind, "NetworkError");
  // Checked only up to the colon and blank, because the reason that follows comes from the system
  // and differs between platforms.
  EXPECT_NE(outcome.error.find("Cannot connect to 127.0.0.1:" + std::to_string(port) + ": "),
            std::string::npos)
      << outcome.error;
}

TEST(HttpRequest, AConnectNobodyAnswersEndsAfterTheNoDataLimit) {
  testing::SilentListener silent;
  RealNetwork network;
  HttpClient client(network);
  client.SetNoDataLimit(500);
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = Fetch(client, "http://127.0.0.1:" + std::to_string(silent.Port()) + "/a");
  // Ten times the 500 ms limit: enough for a slow machine, and still short of the time a system
  // may spend on an unanswered connect by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(outcome.errorKind, "NetworkError");
  EXPECT_EQ(outcome.error,
            "Cannot connect to 127.0.0.1:" + std::to_string(silent.Port()) + ": no answer within 500 ms");
}

TEST(HttpRequest, ASecureHandshakeNobodyAnswersEndsAfterTheNoDataLimit) {
  // The server accepts the connection but stays silent for 3 seconds. The bound of 2.5 seconds
  // below is shorter than that, so a failure brought about by the server's own close would come
  // too late to pass.
  ScriptedServer server({{Pause(3000)}});
  RealNetwork network;
  HttpClient client(network);
  client.SetNoDataLimit(500);
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = Fetch(client, "https://127.0.0.1:" + std::to_string(server.Port()) + "/a");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
  EXPECT_EQ(outcome.errorKind, "NetworkError");
  EXPECT_NE(outcome.error.find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos)
      << outcome.error;
  EXPECT_NE(outcome.error.find("sent nothing for 500 ms"), std::string::npos) << outcome.error;
}

// ---------------------------------------------------------------------------------------------------------
// Responses, one connection each

struct ResponseCase {
  const char* name;
  Script script;
  // What the sink must have received. It is empty for error answers even when they carry a body,
  // since that body is read but not handed to the sink.
  std::string body;
  std::string error;  // exact message, or with a leading '~' a part of it; empty: success
  const char* errorKind = "";
  Events events = {};
  // Cleared for the chunk that is cut off in the middle, whose progress series is not compared.
  bool checkEvents = true;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages. Without it the parameter would be printed as raw bytes.
void PrintTo(const ResponseCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpResponses : public ::testing::TestWithParam<ResponseCase> {};

// Plays one script on one connection and compares everything a single Get leaves behind. The
// server has no second connection to offer, so a client that tried again or followed a redirect
// would show up in the counts at the end.
TEST_P(HttpResponses, GetEndsAsTheResponseSays) {
  const ResponseCase& c = GetParam();
  ScriptedServer server({c.script});
  RealNetwork network;
  HttpClient client(network);
  // Both limits are far below the 3000 ms pauses of the stalling scripts. They also differ from
  // each other, so the "300 ms" in an expected message shows that the limit for error bodies
  // applied and not the general one.
  client.SetErrorBodyStallLimit(300);
  client.SetNoDataLimit(600);
  const Outcome outcome = Fetch(client, server.Url("/dir/file.bin"));

  // A leading '~' asks for a part of the message. It is used where the full text holds the
  // server's port, which is not known when the table is written.
  if (!c.error.empty() && c.error.front() == '~') {
    EXPECT_NE(outcome.error.find(c.error.substr(1)), std::string::npos) << outcome.error;
  } else {
    EXPECT_EQ(outcome.error, c.error);
  }
  EXPECT_EQ(outcome.errorKind, c.errorKind);
  EXPECT_EQ(outcome.body, c.body);
  if (c.checkEvents) {
    EXPECT_EQ(outcome.events, c.events);
  }
  // Whatever the answer, exactly one request went out (a redirect's target is not requested).
  EXPECT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Connections(), 1);
}

// One byte more than the 16384 that a line may have. The accepted counterpart in the table is "X:
// " with 16381 letters, 3 + 16381 = 16384 bytes.
const std::string kLongLine(16385, 'x');
// A chunked body "abc", up to its trailers.
const std::string kChunkedAbc = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n";

std::string Repeat(const std::string& line, std::size_t count) {
  std::string lines;
  for (std::size_t i = 0; i < count; ++i) lines += line;
  return lines;
}

// An announced length opens the series with its value, a body without one opens with 0, each data
// chunk has its own series, and an empty announced body has none. The byte cap on trailers is met
// by 70 lines of 16,005 bytes, 1,120,350 in all: above 1,048,576, while each line and the number
// of lines stay within their own caps. The overflowing chunk size is a hexadecimal 1 with sixteen
// zeros, 2 to the power 64, one more than 64 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpResponses,
    ::testing::Values(
        ResponseCase{"KnownLength", Answer(Ok("abcd")), "abcd", "", "", {"begin 4", "work 4", "end"}},
        ResponseCase{"ContentLengthZero", Answer(Ok("")), "", "", "", {}},
        ResponseCase{"NoContent", Answer("HTTP/1.1 204 No Content\r\n\r\n"), "", "", "", {}},
        ResponseCase{"NotFound",
                     Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot here!"),
                     "",
                     "HTTP/1.1 404 Not Found",
                     "HttpError",
                     {"begin 9", "work 9", "end"}},
        ResponseCase{"Found",
                     Answer("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"), "",
                     "HTTP/1.1 302 Found", "HttpError"},
        ResponseCase{"OkWithLocation",
                     Answer(Ok("body", "Location: /elsewhere\r\n")),
                     "",
                     "HTTP/1.1 200 OK",
                     "HttpError",
                     {"begin 4", "work 4", "end"}},
        ResponseCase{"NotModified", Answer("HTTP/1.1 304 Not Modified\r\n\r\n"), "",
                     "HTTP/1.1 304 Not Modified", "HttpError"},
        ResponseCase{"ServerError",
                     {ReadRequest(),
                      Send("HTTP/1.0 500 Internal Server Error\r\nConnection: close\r\n\r\noops"), Close()},
                     "",
                     "HTTP/1.0 500 Internal Server Error",
                     "HttpError",
                     {"begin 0", "work 4", "end"}},
        ResponseCase{"StatusLineKeptAsReceived",
                     {ReadRequest(), Send("HTTP/1.1 401  Who are you? \n\n"), Close()},
                     "",
                     "HTTP/1.1 401  Who are you? ",
                     "HttpError",
                     {"begin 0", "end"}},
        ResponseCase{"ContinueThenOk",
                     Answer("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
                     "ok",
                     "",
                     "",
                     {"begin 2", "work 2", "end"}},
        ResponseCase{"UpToClose",
                     {ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\nall of it"), Close()},
                     "all of it",
                     "",
                     "",
                     {"begin 0", "work 9", "end"}},
        ResponseCase{"BareLineFeeds",
                     {ReadRequest(), Send("HTTP/1.1 200 OK\nContent-Length: 3\n\nabc")},
                     "abc",
                     "",
                     "",
                     {"begin 3", "work 3", "end"}},
        ResponseCase{"ThreeChunks",
                     Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"
                            "3\r\nabc\r\n5;ext=1\r\ndefgh\r\n1\r\ni\r\n0\r\nTrailer: x\r\n\r\n"),
                     "abcdefghi",
                     "",
                     "",
                     {"begin 3", "work 3", "end", "begin 5", "work 5", "end", "begin 1", "work 1", "end"}},
        ResponseCase{"ShortBodyThenClose",
                     {ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"), Close()},
                     "abcd",
                     "~Connection closed by 127.0.0.1:",
                     "NetworkError",
                     {"begin 10", "work 4", "end"}},
        ResponseCase{"ClosedBeforeStatusLine",
                     {ReadRequest(), Close()},
                     "",
                     "~before the status line arrived",
                     "NetworkError"},
        ResponseCase{"ClosedInsideHeaders",
                     {ReadRequest(), Send("HTTP/1.1 200 OK\r\nContent-Le"), Close()},
                     "",
                     "~before the response headers were complete (GET /dir/file.bin)",
                     "NetworkError"},
        ResponseCase{
            "ClosedInsideAChunk",
            {ReadRequest(), Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"), Close()},
            "ab",
            "~before the chunked body was complete",
            "NetworkError",
            {},
            false},
        // Trailer lines are capped as a head's lines are: more of them, or more bytes, end the body.
        ResponseCase{"TrailersUpToTheLineCap",
                     Answer(kChunkedAbc + Repeat("T: x\r\n", kHeadCapLines) + "\r\n"),
                     "abc",
                     "",
                     "",
                     {"begin 3", "work 3", "end"}},
        ResponseCase{"EndlessTrailers",
                     Answer(kChunkedAbc + Repeat("T: x\r\n", 3 * kHeadCapLines)),
                     "abc",
                     "~: the trailers exceed 1000 lines",
                     "HttpError",
                     {"begin 3", "work 3", "end"}},
        ResponseCase{"TrailersOverTheByteCap",
                     Answer(kChunkedAbc + Repeat("T: " + X(16000) + "\r\n", 70)),
                     "abc",
                     "~: the trailers exceed 1048576 bytes",
                     "HttpError",
                     {"begin 3", "work 3", "end"}},
        ResponseCase{"HeadersOverTheLineCap",
                     Answer("HTTP/1.1 200 OK\r\n" + Repeat("H: x\r\n", kHeadCapLines + 1)), "",
                     "~: the headers exceed 1000 lines", "HttpError"},
        // An over-long line fails at once, without waiting for its end.
        ResponseCase{"LongStatusLine", Answer("HTTP/1.1 200 " + kLongLine), "", "~is longer than 16384 bytes",
                     "HttpError"},
        ResponseCase{"LongHeaderLine", Answer("HTTP/1.1 200 OK\r\nX: " + kLongLine + "\r\n\r\n"), "",
                     "~is longer than 16384 bytes", "HttpError"},
        ResponseCase{
            "LongestHeaderLine",
            Answer("HTTP/1.1 200 OK\r\nX: " + std::string(16381, 'x') + "\r\nContent-Length: 1\r\n\r\n!"),
            "!",
            "",
            "",
            {"begin 1", "work 1", "end"}},
        ResponseCase{
            "ErrorBodyStalls",
            {ReadRequest(), Send("HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nabc"), Pause(3000)},
            "",
            "~Read timed out: 127.0.0.1:",
            "NetworkError",
            {"begin 10", "work 3", "end"}},
        ResponseCase{"ErrorBodyUpToCloseStalls",
                     {ReadRequest(), Send("HTTP/1.1 403 Forbidden\r\n\r\nabc"), Pause(3000)},
                     "",
                     "~sent nothing for 300 ms (GET /dir/file.bin)",
                     "NetworkError",
                     {"begin 0", "work 3", "end"}},
        ResponseCase{
            "ErrorBodyCutShort",
            {ReadRequest(), Send("HTTP/1.1 404 Not Found\r\nContent-Length: 10\r\n\r\nabc"), Close()},
            "",
            "HTTP/1.1 404 Not Found",
            "HttpError",
            {"begin 10", "work 3", "end"}},
        // Malformed answers end in a clear failure.
        ResponseCase{"StatusWithoutCode", Answer("HTTP/1.1 abc\r\n\r\n"), "", "HTTP/1.1 abc", "HttpError"},
        ResponseCase{"NotHttp", Answer("SSH-2.0-OpenSSH_9.2\r\n"), "", "SSH-2.0-OpenSSH_9.2", "HttpError"},
        ResponseCase{"EmptyStatusLine", Answer("\r\n\r\n"), "",
                     "~Empty status line from 127.0.0.1:", "HttpError"},
        ResponseCase{"HeaderWithoutColon", Answer("HTTP/1.1 200 OK\r\nContent-Length 4\r\n\r\nabcd"), "",
                     "~header line without a colon 'Content-Length 4'", "HttpError"},
        ResponseCase{"NegativeLength", Answer("HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n"), "",
                     "~Content-Length '-5' is not a byte count", "HttpError"},
        ResponseCase{"AbsurdLength",
                     Answer("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n"), "",
                     "~is not a byte count", "HttpError"},
        ResponseCase{"LengthsDisagree",
                     Answer("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Length: 5\r\n\r\nabcd"), "",
                     "~Content-Length headers disagree", "HttpError"},
        ResponseCase{"ChunkSizeNotHex", Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"),
                     "", "~chunk size 'zz' is not a hexadecimal count", "HttpError"},
        ResponseCase{"ChunkSizeOverflows",
                     Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10000000000000000\r\n"), "",
                     "~is not a hexadecimal count", "HttpError"},
        ResponseCase{"ChunkWithoutLineEnd",
                     Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n"),
                     "ab",
                     "~chunk data not followed by a line end",
                     "HttpError",
                     {"begin 2", "work 2", "end"}}));

// ---------------------------------------------------------------------------------------------------------
// The kept connection

TEST(HttpConnection, KeptConnectionServesTheNextRequestAndErrorsDoNotEndIt) {
  // All three answers are scripted for a single connection, so the third body can arrive only if
  // the client keeps that connection after the 404. It can, because the error body has a known
  // length and is read to its end.
  ScriptedServer server(
      {{ReadRequest(), Send(Ok("one")), ReadRequest(),
        Send("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"), ReadRequest(), Send(Ok("three"))}});
  RealNetwork network;
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, server.Url("/1")).body, "one");
  EXPECT_EQ(Fetch(client, server.Url("/2")).error, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(Fetch(client, server.Url("/3")).body, "three");
  EXPECT_EQ(server.Connections(), 1);
  ASSERT_EQ(server.RequestsByConnection().size(), 1u);
  EXPECT_EQ(server.RequestsByConnection()[0].size(), 3u);
}

struct ClosingCase {
  const char* name;
  Script first;  // the first connection; the second one answers "second"
};

void PrintTo(const ClosingCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpConnectionReplaced : public ::testing::TestWithParam<ClosingCase> {};

// The first answer gives the client a reason to give up its connection, and the second request
// must then succeed on a fresh one.
TEST_P(HttpConnectionReplaced, NextRequestGoesOverANewConnection) {
  ScriptedServer server({GetParam().first, Answer(Ok("second"))});
  RealNetwork network;
  HttpClient client(network);
  // The outcome is ignored on purpose: some cases succeed and others fail, and only what happens
  // to the connection matters here.
  Fetch(client, server.Url("/1"));
  const Outcome second = Fetch(client, server.Url("/2"));
  EXPECT_EQ(second.error, "");
  EXPECT_EQ(second.body, "second");
  EXPECT_EQ(server.Connections(), 2);
  ASSERT_EQ(server.RequestsByConnection().size(), 2u);
  // Looks at the second connection alone. In the case where the server closes as the request
  // arrives, the first connection has received "/2" as well, so the list of all requests would
  // hold it twice.
  EXPECT_EQ(server.RequestsByConnection()[1], std::vector<std::string>{Request("/2", server.Port())});
}

// With bytes left over after the body, or a head that could not be parsed, the client no longer
// knows where the next answer starts. Keeping such a connection would let old bytes be read as the
// reply to the next request. The values "CLOSE" and "close" must count alike, whatever blanks
// surround them.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpConnectionReplaced,
    ::testing::Values(
        // The server keeps these connections open: the client itself must let them go.
        ClosingCase{"ConnectionClose", Answer(Ok("first", "Connection: close\r\n"))},
        ClosingCase{"ProxyConnectionClose", Answer(Ok("first", "Proxy-Connection:  CLOSE \r\n"))},
        ClosingCase{"FailureThatEndsTheConnection",
                    Answer("HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")},
        ClosingCase{"MoreThanTheBody", Answer(Ok("first") + "garbage")},
        ClosingCase{"MalformedAnswer", Answer("HTTP/1.1 200 OK\r\nbroken\r\n\r\n")},
        // The server closes while the connection is idle.
        ClosingCase{"ClosedWhileIdle", {ReadRequest(), Send(Ok("first")), Close()}},
        // The server closes just as the next request arrives: it is sent again over a new connection.
        ClosingCase{"ClosedAsTheRequestArrives",
                    {ReadRequest(), Send(Ok("first")), ReadRequest(), Close()}}));

// The client holds one connection at a time and not one per server: going to the second port gives
// up the first connection, so coming back opens another. That is why the first server counts two
// connections and the second one.
TEST(HttpConnection, AnotherPortGetsItsOwnConnection) {
  ScriptedServer first({Answer(Ok("a")), Answer(Ok("c"))});
  ScriptedServer second({Answer(Ok("b"))});
  RealNetwork network;
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, first.Url("/a")).body, "a");
  EXPECT_EQ(Fetch(client, second.Url("/b")).body, "b");
  EXPECT_EQ(Fetch(client, first.Url("/c")).body, "c");
  EXPECT_EQ(first.Connections(), 2);
  EXPECT_EQ(second.Connections(), 1);
}

TEST(HttpConnection, AFailedWriteEndsTheDownloadAndTheConnection) {
  class FullDisk : public ByteSink {
   public:
    // Stands for a target that cannot be written. The exception has to leave Get with its own
    // type, not wrapped as a network or HTTP failure.
    void Write(const char*, std::size_t) override { throw SystemError("Cannot write C:\\a.dll: disk full"); }
  } sink;
  ScriptedServer server({Answer(Ok("abcd")), Answer(Ok("ok"))});
  RealNetwork network;
  HttpClient client(network);
  RecordingProgress progress;
  EXPECT_THROW(client.Get(server.Url("/a"), sink, progress), SystemError);
  // After the failed write the rest of the first answer may still be unread, so the next request
  // must go over a new connection, the second one scripted.
  EXPECT_EQ(Fetch(client, server.Url("/b")).body, "ok");
  EXPECT_EQ(server.Connections(), 2);
}

// Chunked bodies and bodies up to the close have no total in advance, so no Reserve is expected
// for them. The body of a 404 must not reach the sink at all, neither as a reservation nor as
// data.
TEST(HttpBody, OnlyAnAnnouncedLengthIsReservedAndBeforeTheFirstWrite) {
  // Records the sink's calls in order: "reserve N" and "write N".
  class Recorder : public ByteSink {
   public:
    void Reserve(std::int64_t size) override { calls.push_back("reserve " + std::to_string(size)); }
    void Write(const char*, std::size_t size) override { calls.push_back("write " + std::to_string(size)); }
    std::vector<std::string> calls;
  };
  const struct {
    const char* name;
    Script script;
    std::vector<std::string> calls;
  } cases[] = {
      {"length", Answer(Ok("abcd")), {"reserve 4", "write 4"}},
      {"chunked",
       Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"),
       {"write 3"}},
      {"up to the close", {ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\nabc"), Close()}, {"write 3"}},
      {"error body", Answer("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!"), {}},
  };
  for (const auto& c : cases) {
    ScriptedServer server({c.script});
    RealNetwork network;
    HttpClient client(network);
    Recorder sink;
    RecordingProgress progress;
    // The 404 case is meant to throw. The exception is dropped because the recorded calls are what
    // the case is about.
    try {
      client.Get(server.Url("/f"), sink, progress);
    } catch (const HttpError&) {
    }
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Limits: what a body may hold, interim heads, error bodies and the rate floor

// Records what the sink was asked to reserve and what was written into it.
class ReserveRecorder : public ByteSink {
 public:
  void Reserve(std::int64_t size) override { reserved.push_back(size); }
  void Write(const char* data, std::size_t size) override { bytes.append(data, size); }
  std::vector<std::int64_t> reserved;
  std::string bytes;
};

struct LimitCase {
  const char* name;
  Script script;
  BodyLimit limit;
  std::string error;  // a part of the message; empty: success
  // The sizes passed to Reserve, in order. Empty means that the sink was not asked to set space
  // aside.
  std::vector<std::int64_t> reserved;
  // How many bytes had reached the sink when the Get ended, whether by success or by refusal.
  std::size_t written;
};

void PrintTo(const LimitCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpBodyLimits : public ::testing::TestWithParam<LimitCase> {};

// Runs one Get under the limit of the case. Besides the message, it checks how far the sink was
// touched, because a refusal that comes after the space is reserved or the surplus is written
// would be too late.
TEST_P(HttpBodyLimits, ABodyBeyondItsSizeIsRefusedBeforeOrAsItPasses) {
  const LimitCase& c = GetParam();
  ScriptedServer server({c.script});
  RealNetwork network;
  HttpClient client(network);
  // Longer than the 3 seconds allowed below, so a client that merely waited for a silent server
  // cannot pass as one that refused at once.
  client.SetNoDataLimit(5000);
  ReserveRecorder sink;
  RecordingProgress progress;
  std::string error;
  const auto started = std::chrono::steady_clock::now();
  try {
    client.Get(server.Url("/f.bin"), sink, progress, c.limit);
  } catch (const HttpError& failure) {
    error = failure.what();
  }
  // Refused at once: the servers below would go on (or pause) for far longer.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  if (c.error.empty()) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // Every refusal has to name the host and port.
    EXPECT_NE(error.find("127.0.0.1:" + std::to_string(server.Port())), std::string::npos) << error;
  }
  EXPECT_EQ(sink.reserved, c.reserved);
  EXPECT_EQ(sink.bytes.size(), c.written);
}

// Announces 1 GiB. The scripts send at most 1000 bytes of it, since the announcement alone must
// decide.
const std::string kHugeHead = "HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n";
const std::string kChunkedOk = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// The expected byte counts follow from refusing a chunk or block as a whole. Under a limit of 5,
// the chunk of 3 is written and the chunk of 8 is not. Under the cap of 40,000, chunks of
// hexadecimal 4000 are 16,384 bytes: two make 32,768, and a third would make 49,152. The 4096
// bytes sent up to the close pass the cap of 4000 in one block, so nothing is written. Exactly 3
// bytes under a cap of 3 are still accepted.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpBodyLimits,
    ::testing::Values(
        LimitCase{"ListedSizeAnnounced", Answer(Ok("abcde")), BodyLimit::Exactly(5), "", {5}, 5},
        // Nothing is reserved or written for a length other than the listed one, larger or smaller.
        LimitCase{"AnnouncedAboveTheListedSize",
                  {ReadRequest(), Send(kHugeHead + X(1000)), Pause(5000)},
                  BodyLimit::Exactly(10),
                  "announces a body of 1073741824 bytes for GET /f.bin; the update list gives 10 bytes",
                  {},
                  0},
        LimitCase{"AnnouncedBelowTheListedSize",
                  Answer(Ok("abc")),
                  BodyLimit::Exactly(10),
                  "announces a body of 3 bytes for GET /f.bin; the update list gives 10 bytes",
                  {},
                  0},
        LimitCase{"AnnouncedEmptyForAListedFile",
                  Answer(Ok("")),
                  BodyLimit::Exactly(10),
                  "announces a body of 0 bytes",
                  {},
                  0},
        // A chunk that would pass the listed size is refused before its first byte.
        LimitCase{"ChunkedPastTheListedSize",
                  {ReadRequest(), Send(kChunkedOk + "3\r\nabc\r\n8\r\n" + X(8) + "\r\n"), Pause(5000)},
                  BodyLimit::Exactly(5),
                  "sent more than the 5 bytes the update list gives (GET /f.bin)",
                  {},
                  3},
        LimitCase{"EndlessChunksPastACap",
                  {ReadRequest(), Send(kChunkedOk), Send([] {
                     std::string chunks;
                     // Past the cap, but within the sockets' buffers, so that the server's send never waits
                     // on a client that has stopped reading.
                     for (int i = 0; i < 4; ++i) chunks += "4000\r\n" + X(0x4000) + "\r\n";
                     return chunks;
                   }()),
                   Pause(5000)},
                  BodyLimit::AtMost(40000),
                  "sent more than the 40000 bytes accepted",
                  {},
                  32768},
        // Up to the close: the block that passes is not written at all.
        LimitCase{"UpToTheClosePastACap",
                  {ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\n" + X(4096)), Pause(5000)},
                  BodyLimit::AtMost(4000),
                  "sent more than the 4000 bytes accepted",
                  {},
                  0},
        LimitCase{"AnnouncedAboveACap",
                  {ReadRequest(), Send(kHugeHead), Pause(5000)},
                  BodyLimit::AtMost(1 << 20),
                  "announces a body of 1073741824 bytes for GET /f.bin; at most 1048576 bytes are accepted",
                  {},
                  0},
        LimitCase{"ACapIsNotASize",
                  {ReadRequest(), Send("HTTP/1.1 200 OK\r\n\r\nabc"), Close()},
                  BodyLimit::AtMost(3),
                  "",
                  {},
                  3}));

TEST(HttpInterimHeads, EightAreTakenAndTheNinthEndsTheResponse) {
  std::string eight;
  for (int i = 0; i < 8; ++i) eight += "HTTP/1.1 100 Continue\r\n\r\n";
  // The second answer is 24 interim heads and then silence, with no final status. The failure
  // therefore has to come from counting the ninth, and well before the 5-second pause ends.
  ScriptedServer server(
      {{ReadRequest(), Send(eight + Ok("ok")), ReadRequest(), Send(eight + eight + eight), Pause(5000)}});
  RealNetwork network;
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, server.Url("/a")).body, "ok");
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = Fetch(client, server.Url("/b"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_EQ(outcome.errorKind, "HttpError");
  EXPECT_EQ(outcome.error, "127.0.0.1:" + std::to_string(server.Port()) +
                               " sent more than 8 interim answers (HTTP/1.1 100 Continue) to GET /b");
}

// The caller must get the plain status line as the error and not a complaint about the size. The
// unread remainder makes the connection useless, so the following request has to open the second
// one.
TEST(HttpErrorBody, IsReadToItsCapAndThenTheConnectionIsDropped) {
  const struct {
    const char* name;
    std::string response;
  } cases[] = {
      {"endless up to the close", "HTTP/1.1 404 Not Found\r\n\r\n" + X(4 << 20)},
      {"endless chunks",
       [] {
         std::string chunks = "HTTP/1.1 404 Not Found\r\nTransfer-Encoding: chunked\r\n\r\n";
         // 256 chunks of 16,384 bytes, 4 MiB together, as much as the case before it but without a
         // closing chunk.
         for (int i = 0; i < 256; ++i) chunks += "4000\r\n" + X(0x4000) + "\r\n";
         return chunks;
       }()},
      {"announced beyond the cap", "HTTP/1.1 404 Not Found\r\nContent-Length: 1073741824\r\n\r\n" + X(1000)},
  };
  for (const auto& c : cases) {
    ScriptedServer server({{ReadRequest(), Send(c.response), Pause(5000)}, Answer(Ok("next"))});
    RealNetwork network;
    HttpClient client(network);
    // As long as the time allowed below. In the third case 1 GiB is announced and 1000 bytes come,
    // so a client that waited for more would reach this limit and miss the bound: it has to give
    // up on the announcement.
    client.SetErrorBodyStallLimit(3000);
    const auto started = std::chrono::steady_clock::now();
    const Outcome outcome = Fetch(client, server.Url("/a"));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.name;
    EXPECT_EQ(outcome.error, "HTTP/1.1 404 Not Found") << c.name;
    EXPECT_EQ(Fetch(client, server.Url("/b")).body, "next") << c.name;
    EXPECT_EQ(server.Connections(), 2) << c.name;
  }
}

// A server that sends a little now and then, each piece well within the no-data limit.
Script Drip(const std::string& head, int pieces, int pauseMs, std::size_t pieceSize) {
  Script script{ReadRequest(), Send(head)};
  // The pieces are plain 'x' bytes that continue whatever the head left open: a header value, a
  // body or a handshake record. The pause comes before each piece, so the first one is late too.
  for (int i = 0; i < pieces; ++i) {
    script.push_back(Pause(pauseMs));
    script.push_back(Send(X(pieceSize)));
  }
  // Keeps the connection open after the last piece, so that the end the client sees comes from its
  // own limit or from a complete body, and not from the server closing.
  script.push_back(Pause(5000));
  return script;
}

// A GET that a drip within the 600-ms no-data limit holds until the 1-s limit on the whole of a head or a
// handshake ends it, with this failure.
void ExpectEndedByTheOneSecondLimit(HttpClient& client, const std::string& url, const char* kind,
                                    const std::string& message) {
  // Four times the drip's pause of 150 ms, so this limit stays quiet. The caller has to set the
  // 1-second limit under test, on the client or on the network, before calling.
  client.SetNoDataLimit(600);
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = Fetch(client, url);
  const auto took = std::chrono::steady_clock::now() - started;
  // A little under one second, to allow for coarse timers. The drip itself runs for 40 times 150
  // ms, 6 seconds, so an end before 2.5 seconds can only be the limit's doing.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(outcome.errorKind, kind);
  EXPECT_NE(outcome.error.find(message), std::string::npos) << outcome.error;
}

TEST(HttpTimeLimits, AHeadThatTricklesEndsAtTheHeadLimit) {
  // The head stops inside the value of X-Slow, and each piece makes that line one byte longer.
  // Data keeps arriving and the line stays far below its length cap, so neither of those limits
  // can end the wait.
  ScriptedServer server({Drip("HTTP/1.1 200 OK\r\nX-Slow: ", 40, 150, 1)});
  RealNetwork network;
  HttpClient client(network);
  client.SetHeadLimit(1000);
  ExpectEndedByTheOneSecondLimit(
      client, server.Url("/a"), "HttpError",
      "Response head from 127.0.0.1:" + std::to_string(server.Port()) + " not complete within 1 s (GET /a)");
}

TEST(HttpTimeLimits, ASecureHandshakeThatTricklesEndsAtTheHandshakeLimit) {
  // A TLS record header that announces 16 KiB of handshake, whose bytes then come one at a time; the client's
  // hello is never read.
  Script script = Drip(std::string("\x16\x03\x03\x40\x00", 5), 40, 150, 1);
  // Removes the ReadRequest that Drip puts first. The server would otherwise wait for an HTTP
  // request, which cannot come before the handshake is done.
  script.erase(script.begin());
  ScriptedServer server({script});
  // The handshake limit belongs to the network, which makes the secure connection, whereas the
  // head limit in the test above is set on the client.
  RealNetwork network(1000);
  HttpClient client(network);
  ExpectEndedByTheOneSecondLimit(
      client, "https://127.0.0.1:" + std::to_string(server.Port()) + "/a", "NetworkError",
      "Secure handshake with 127.0.0.1:" + std::to_string(server.Port()) + " not complete within 1 s");
}

TEST(HttpRateFloor, ADripWithinTheNoDataLimitEndsAtTheFloorNamingTheRate) {
  // One byte each 300 ms, for 6 seconds in all. That is about 5 bytes per stretch of 1500 ms
  // against a floor of 2000, while the 1000 ms no-data limit is not touched.
  ScriptedServer server({Drip("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 20, 300, 1)});
  RealNetwork network;
  HttpClient client(network);
  client.SetNoDataLimit(1000);
  client.SetRateFloor(2000, 1500);
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = Fetch(client, server.Url("/slow"));
  const auto took = std::chrono::steady_clock::now() - started;
  // The floor can be judged only after one full stretch, so an earlier failure would be wrong too.
  EXPECT_GE(took, std::chrono::milliseconds(1500));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
  EXPECT_EQ(outcome.errorKind, "NetworkError");
  // The message is checked in two parts, around the number of bytes received, which depends on
  // timing.
  EXPECT_NE(outcome.error.find("Download too slow: 127.0.0.1:" + std::to_string(server.Port()) + " sent "),
            std::string::npos)
      << outcome.error;
  EXPECT_NE(
      outcome.error.find(" bytes in the last 1500 ms, below the floor of 2000 bytes per 1500 ms (GET /slow)"),
      std::string::npos)
      << outcome.error;
}

TEST(HttpRateFloor, BodiesThatKeepTheFloorOrEndWithinAStretchAreTaken) {
  const struct {
    const char* name;
    Script script;
    std::size_t size;
  } cases[] = {
      // 1000 bytes each 250 ms: 4000 in any stretch of 1 s, over 3 s.
      {"steady above the floor", Drip("HTTP/1.1 200 OK\r\nContent-Length: 12000\r\n\r\n", 12, 250, 1000),
       12000},
      // The whole body is shorter than the floor and ends within the first stretch.
      {"a short last part", Drip("HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n", 3, 250, 200), 600},
  };
  for (const auto& c : cases) {
    ScriptedServer server({c.script});
    RealNetwork network;
    HttpClient client(network);
    // 2000 bytes per 1000 ms. The steady case brings about 4000 in that time, twice the floor. The
    // short one brings 600 bytes in 750 ms and is complete before a first stretch has passed, so
    // its low rate must not count.
    client.SetRateFloor(2000, 1000);
    const Outcome outcome = Fetch(client, server.Url("/f"));
    EXPECT_EQ(outcome.error, "") << c.name;
    // Drip leaves the connection open, so a full body here also shows that the client stops at
    // Content-Length and does not wait for the close.
    EXPECT_EQ(outcome.body, X(c.size)) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Cookies and handlers

TEST(HttpCookies, ACookieGoesBackToTheHostOnPathsItMatches) {
  ScriptedServer server(
      {{ReadRequest(),
        Send(Ok("list", "Set-Cookie: session=42; Path=/update\r\nSet-cookie2: v=2; Version=1\r\n")),
        ReadRequest(), Send(Ok("a")), ReadRequest(), Send(Ok("b")), ReadRequest(), Send(Ok("c"))}});
  RealNetwork network;
  HttpClient client(network);
  Fetch(client, server.Url("/update/updatelist.txt"));
  Fetch(client, server.Url("/update/files/a.dll"));
  Fetch(client, server.Url("/updates/b.dll"));
  Fetch(client, server.Url("/c.dll"));
  // The cookie v=2 names no path and so gets the folder of the request that set it, /update.
  // "/updates/b.dll" begins with the same letters but lies in another folder, so a plain prefix
  // comparison would wrongly send both there. Attributes such as Path and Version are not sent
  // back.
  const std::vector<std::string> expected = {
      Request("/update/updatelist.txt", server.Port()),
      Request("/update/files/a.dll", server.Port(), "session=42; v=2"),
      Request("/updates/b.dll", server.Port()),
      Request("/c.dll", server.Port()),
  };
  EXPECT_EQ(server.Requests(), expected);
}

TEST(HttpCookies, ACookieIsKeptForItsHostOnly) {
  ScriptedServer server({Answer(Ok("x", "Set-Cookie: id=1\r\n")), Answer(Ok("y")), Answer(Ok("z"))});
  RealNetwork network;
  HttpClient client(network);
  // The same server under another name. Hosts are told apart by name, so the cookie stays behind,
  // and each change of name opens a new connection, which is why three are scripted.
  const std::string localhost = "http://localhost:" + std::to_string(server.Port());
  EXPECT_EQ(Fetch(client, server.Url("/x")).error, "");
  EXPECT_EQ(Fetch(client, localhost + "/y").error, "");
  EXPECT_EQ(Fetch(client, server.Url("/z")).error, "");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].find("Cookie:"), std::string::npos);
  // The cookie comes back on a new connection: it is held by the client and not by the connection
  // that brought it.
  EXPECT_NE(requests[2].find("\r\nCookie: id=1\r\n"), std::string::npos);
}

TEST(HttpProgress, AHandlerThatThrowsDoesNotDisturbTheDownload) {
  const std::string big(100000, 'b');
  ScriptedServer server(
      {{ReadRequest(), Send(Ok(big)), ReadRequest(),
        Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n")}});
  RealNetwork network;
  HttpClient client(network);
  StringSink first, second;
  RecordingProgress progress;
  // Every progress call throws from here on. If one of the exceptions left Get, the calls below
  // would end the test.
  progress.throws = true;
  client.Get(server.Url("/a"), first, progress);
  client.Get(server.Url("/b"), second, progress);
  EXPECT_EQ(first.bytes, big);
  EXPECT_EQ(second.bytes, "ab");
  EXPECT_EQ(progress.events.front(), "begin 100000");
  // One end per body, the second body being a single chunk, so the client goes on reporting after
  // a handler has failed.
  EXPECT_EQ(std::count(progress.events.begin(), progress.events.end(), "end"), 2);
  // A failing handler is no reason to give up the connection either: both answers come over the
  // same one.
  EXPECT_EQ(server.Connections(), 1);
}

// ---------------------------------------------------------------------------------------------------------
// The exact progress series, with the pieces in which the bytes arrive under control

// A network whose connections each deliver their answer in the given pieces and then close; each records
// what was sent over it.
class PieceNetwork : public Network {
 public:
  explicit PieceNetwork(std::vector<std::vector<std::string>> answers) {
    for (auto& pieces : answers) answers_.emplace_back(pieces.begin(), pieces.end());
  }
  // Hands out the scripted answers in order, one per connection, and refuses when none is left.
  // The entry in sent is added first because the socket keeps a reference to it.
  std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int) override {
    if (answers_.empty()) throw NetworkError("Cannot connect to " + host + ":" + std::to_string(port));
    sent.emplace_back();
    auto socket = std::make_unique<PieceSocket>(std::move(answers_.front()), sent.back());
    answers_.pop_front();
    return socket;
  }

  // A deque and not a vector: appending to a deque leaves references to its elements valid, and
  // earlier sockets still point at their strings.
  std::deque<std::string> sent;  // per connection

 private:
  class PieceSocket : public Socket {
   public:
    PieceSocket(std::deque<std::string> pieces, std::string& sent)
        : pieces_(std::move(pieces)), sent_(sent) {}
    // Gives at most one piece per call, so the client sees the scripted boundaries. A piece larger
    // than the buffer is handed over in parts, its rest staying in front. Returning 0 means the
    // close, so a script must not contain an empty piece: it would read as the end.
    std::size_t Receive(char* data, std::size_t size) override {
      if (pieces_.empty()) return 0;
      std::string& piece = pieces_.front();
      const std::size_t count = std::min(size, piece.size());
      std::memcpy(data, piece.data(), count);
      piece.erase(0, count);
      if (piece.empty()) pieces_.pop_front();
      return count;
    }
    void SendAll(const char* data, std::size_t size) override { sent_.append(data, size); }
    // Data, or the close after the last piece.
    bool WaitReadable(int) override { return true; }

   private:
    std::deque<std::string> pieces_;
    std::string& sent_;
  };

  std::deque<std::deque<std::string>> answers_;
};

// Once its only piece is used up, the first socket reports itself readable and then delivers 0
// bytes, just as a connection closed by the other side does. The client has to notice this before
// sending, so "GET /2" must not appear on the first connection.
TEST(HttpConnection, AConnectionClosedWhileIdleIsNotUsedAgain) {
  PieceNetwork network({{Ok("first")}, {Ok("second")}});
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, "http://h/1").body, "first");
  EXPECT_EQ(Fetch(client, "http://h/2").body, "second");
  ASSERT_EQ(network.sent.size(), 2u);
  EXPECT_EQ(network.sent[0].find("GET /2"), std::string::npos);
  EXPECT_EQ(network.sent[1].rfind("GET /2 ", 0), 0u);
}

struct SeriesCase {
  const char* name;
  // How the answer is cut up on arrival. Each string is the most that a single Receive can return,
  // and the close follows the last one.
  std::vector<std::string> pieces;
  Events events;
  std::size_t bodySize;
};

void PrintTo(const SeriesCase& c, std::ostream* out) {
  *out << c.name;
}

class HttpProgressSeries : public ::testing::TestWithParam<SeriesCase> {};

// The events are compared as a whole, in order, so a surplus or missing report fails as surely as
// a wrong number. The body is checked by its length and its uniform content.
TEST_P(HttpProgressSeries, ReportsTheStatedSeries) {
  PieceNetwork network({GetParam().pieces});
  HttpClient client(network);
  const Outcome outcome = Fetch(client, "http://h/f");
  EXPECT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.events, GetParam().events);
  EXPECT_EQ(outcome.body, X(GetParam().bodySize));
}

// The first piece of a case starts with one of these heads. Whatever is appended to it arrives
// together with the headers and makes up the first report.
const std::string kLengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
const std::string kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
const std::string kCloseHead = "HTTP/1.1 200 OK\r\n\r\n";

// Blocks are filled across the pieces, so reports do not follow the arrivals. In the first case
// 1000 bytes come with the head, and adding 32,768 three times gives 33,768, 66,536 and 99,304,
// leaving 696 for the report at 100,000. The hexadecimal 9c40 is 40,000, and its series restarts
// for the chunk of 2. In the 70,010 bytes up to the close, the last report is at 65,546, and the
// remaining 4,464 bytes are stored silently.
INSTANTIATE_TEST_SUITE_P(
    Http, HttpProgressSeries,
    ::testing::Values(
        // The first block is what came with the headers, then one report per 32,768 bytes, the last at N.
        SeriesCase{
            "KnownLength",
            {kLengthHead + X(1000), X(70000), X(29000)},
            {"begin 100000", "work 1000", "work 33768", "work 66536", "work 99304", "work 100000", "end"},
            100000},
        SeriesCase{"KnownLengthNothingWithTheHeaders",
                   {kLengthHead, X(100000)},
                   {"begin 100000", "work 32768", "work 65536", "work 98304", "work 100000", "end"},
                   100000},
        SeriesCase{"KnownLengthAllWithTheHeaders",
                   {kLengthHead + X(100000)},
                   {"begin 100000", "work 100000", "end"},
                   100000},
        SeriesCase{"KnownLengthByteByByteAtTheEnd",
                   {kLengthHead + X(99998), "x", "x"},
                   {"begin 100000", "work 99998", "work 100000", "end"},
                   100000},
        // One series per chunk, totals starting again.
        SeriesCase{"Chunked",
                   {kChunkedHead + "9c40\r\n" + X(10), X(39990) + "\r\n2\r\nxx\r\n", "0\r\n\r\n"},
                   {"begin 40000", "work 10", "work 32778", "work 40000", "end", "begin 2", "work 2", "end"},
                   40002},
        // Up to the close: full blocks only; the shorter last block is stored without a report.
        SeriesCase{"UpToClose",
                   {kCloseHead + X(10), X(40000), X(30000)},
                   {"begin 0", "work 10", "work 32778", "work 65546", "end"},
                   70010},
        SeriesCase{"UpToCloseNothingWithTheHeaders",
                   {kCloseHead, X(65536)},
                   {"begin 0", "work 32768", "work 65536", "end"},
                   65536},
        SeriesCase{"UpToCloseEmpty", {kCloseHead}, {"begin 0", "end"}, 0}));

// ---------------------------------------------------------------------------------------------------------
// https: the same exchange over a secure connection from the network

// Records which kind of connection went where. Each connection answers each request with the next of its
// answers, so that an idle connection reads as open and is kept.
class SchemeNetwork : public Network {
 public:
  // The outer list has one entry per connection, plain or secure in the order they are opened. The
  // inner list holds the answers of that connection, one per request.
  explicit SchemeNetwork(std::vector<std::vector<std::string>> answers) : answers_(std::move(answers)) {}
  std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int) override {
    return Open("plain " + host + ":" + std::to_string(port));
  }
  std::unique_ptr<Socket> ConnectSecure(const std::string& host, std::uint16_t port, int) override {
    return Open("secure " + host + ":" + std::to_string(port));
  }

  std::vector<std::string> connects;
  std::deque<std::string> sent;  // per connection

 private:
  class ExchangeSocket : public Socket {
   public:
    ExchangeSocket(std::vector<std::string> answers, std::string& sent)
        : answers_(answers.begin(), answers.end()), sent_(sent) {}
    // Hands over the bytes released so far. With nothing released it returns 0, which reads as a
    // close, so a client that asks for more than the scripted answer sees the connection end.
    std::size_t Receive(char* data, std::size_t size) override {
      const std::size_t count = std::min(size, ready_.size());
      std::memcpy(data, ready_.data(), count);
      ready_.erase(0, count);
      return count;
    }
    // Each call counts as one complete request and releases the next answer. This relies on the
    // client passing a request in a single call: split in two, it would release the following
    // answer too early.
    void SendAll(const char* data, std::size_t size) override {
      sent_.append(data, size);
      if (!answers_.empty()) {
        ready_ += answers_.front();
        answers_.pop_front();
      }
    }
    // False while nothing is pending, so an idle connection looks open and is kept. PieceSocket
    // answers true here and so looks closed.
    bool WaitReadable(int) override { return !ready_.empty(); }

   private:
    std::deque<std::string> answers_;
    std::string ready_;
    std::string& sent_;
  };

  // Shared by both kinds of connection, which differ only in the prefix of the recorded text. The
  // text is needed for the refusal, so it is moved into connects only after that check.
  std::unique_ptr<Socket> Open(std::string where) {
    if (answers_.empty()) throw NetworkError("Cannot connect to " + where);
    connects.push_back(std::move(where));
    sent.emplace_back();
    auto socket = std::make_unique<ExchangeSocket>(std::move(answers_.front()), sent.back());
    answers_.erase(answers_.begin());
    return socket;
  }

  std::vector<std::vector<std::string>> answers_;
};

// The host is given as the header must show it, with a port only where one is expected, so that
// the tests below can check that choice as well.
std::string RequestTo(const std::string& target, const std::string& host, const std::string& cookie = "") {
  return "GET " + target + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
         "\r\nAccept: text/html, */*\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n" +
         (cookie.empty() ? "" : "Cookie: " + cookie + "\r\n") + "\r\n";
}

TEST(HttpsRequest, GoesOverASecureConnectionWithTheSameRequestBytes) {
  // Three connections are scripted for four requests, the first with two answers, so a client that
  // failed to reuse the secure connection would run out of them.
  SchemeNetwork network({{Ok("a"), Ok("b")}, {Ok("c")}, {Ok("d")}});
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, "https://h/update/a.txt").body, "a");
  EXPECT_EQ(Fetch(client, "HTTPS://H/b.txt").body, "b");  // same scheme, host and port: kept
  EXPECT_EQ(Fetch(client, "https://h:8443/c").body, "c");
  EXPECT_EQ(Fetch(client, "http://h:443/d").body, "d");  // same host and port, other scheme: a new one
  EXPECT_EQ(network.connects, (std::vector<std::string>{"secure h:443", "secure h:8443", "plain h:443"}));
  ASSERT_EQ(network.sent.size(), 3u);
  // The upper-case host matches for reusing the connection, but the Host header repeats it as the
  // URL wrote it. Port 443 is left out for https and written out for plain http, where it is not
  // the default.
  EXPECT_EQ(network.sent[0], RequestTo("/update/a.txt", "h") + RequestTo("/b.txt", "H"));
  EXPECT_EQ(network.sent[1], RequestTo("/c", "h:8443"));
  EXPECT_EQ(network.sent[2], RequestTo("/d", "h:443"));
}

// A Secure cookie set over https never goes to the same host over plain http, and one a plain answer sets is
// not kept: anyone on the plain connection could read or plant it.
TEST(HttpsRequest, SecureCookiesTravelOverHttpsOnly) {
  // The scheme changes twice between the four requests, so the third and the fourth each need a
  // connection of their own.
  SchemeNetwork network({{Ok("a", "Set-Cookie: s=1; Secure\r\nSet-Cookie: p=2\r\n"), Ok("b")},
                         {Ok("c", "Set-Cookie: t=3; Secure\r\nSet-Cookie: q=4\r\n")},
                         {Ok("d")}});
  HttpClient client(network);
  EXPECT_EQ(Fetch(client, "https://h/a").body, "a");
  EXPECT_EQ(Fetch(client, "https://h/b").body, "b");
  EXPECT_EQ(Fetch(client, "http://h:443/c").body, "c");
  EXPECT_EQ(Fetch(client, "https://h/d").body, "d");
  ASSERT_EQ(network.sent.size(), 3u);
  EXPECT_EQ(network.sent[0], RequestTo("/a", "h") + RequestTo("/b", "h", "s=1; p=2"));
  // Same host and port as before, yet s=1 stays behind because this connection is plain, while
  // p=2, set without Secure, goes along.
  EXPECT_EQ(network.sent[1], RequestTo("/c", "h:443", "p=2"));
  // q=4 was accepted from the plain answer and t=3 was not. s=1 was only withheld from the plain
  // request, not dropped, and so it is sent again.
  EXPECT_EQ(network.sent[2], RequestTo("/d", "h", "s=1; p=2; q=4"));
}

TEST(HttpsRequest, ANetworkWithoutSecureTransportRefusesWithoutSending) {
  // PieceNetwork provides Connect but no ConnectSecure of its own. An answer is ready for a plain
  // connection, so an empty list of sent data shows that the client did not fall back to one.
  PieceNetwork network({{Ok("never")}});
  HttpClient client(network);
  const Outcome outcome = Fetch(client, "https://h/a");
  EXPECT_EQ(outcome.errorKind, "NetworkError");
  EXPECT_EQ(outcome.error, "Cannot make a secure connection to h: no secure transport is available");
  EXPECT_TRUE(network.sent.empty());
}

}  // namespace
}  // namespace updater
