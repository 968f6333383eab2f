// The client through a proxy: the challenges a 407 offers, the logon's legs, and the bytes a scripted proxy
// receives over real sockets (absolute form, CONNECT, Proxy-Authorization, routes that cannot be reached).
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/sinks.h"
#include "net/http.h"
#include "net/proxy_exchange.h"
#include "support/real_network.h"
#include "support/scripted_server.h"

namespace updater {
namespace {

using testing::Answer;
using testing::ReadRequest;
using testing::RealNetwork;
using testing::ScriptedServer;
using testing::Send;

// Gives each challenge its own Proxy-Authenticate header, in the order given. Several schemes
// inside one header are written as a single string with commas, as the ProxyChallenges test does.
ResponseHead Head407(std::vector<std::string> challenges) {
  ResponseHead head;
  head.statusLine = "HTTP/1.1 407 Proxy Authentication Required";
  head.code = 407;
  for (auto& challenge : challenges) head.headers.emplace_back("Proxy-Authenticate", std::move(challenge));
  return head;
}

// The body "denied" is exactly the six bytes announced, so a client that keeps the connection has
// to read past them before the next status line. Change the two together.
std::string Answer407(const std::string& challenge) {
  return "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: " + challenge +
         "\r\nContent-Length: 6\r\n\r\ndenied";
}

// Content-Length comes from the body and nothing asks for a close, so under HTTP/1.1 the
// connection may carry another request. AbsoluteFormOverOneKeptConnection depends on that.
std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Brings its own line end, so it can be placed between other header lines as it stands.
constexpr char kAgent[] = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// The request the client sends for http://updates.example:8080/u/<name> through a proxy.
std::string ProxiedRequest(const std::string& name, const std::string& authorization = "") {
  // The tests compare the whole request, so header order and spacing count. An empty authorization
  // leaves out the Proxy-Authorization line altogether, and the last line end closes the head.
  return "GET http://updates.example:8080/u/" + name +
         " HTTP/1.1\r\n"
         "Content-Type: text/html\r\n"
         "Host: updates.example:8080\r\n"
         "Accept: text/html, */*\r\n" +
         kAgent + (authorization.empty() ? "" : "Proxy-Authorization: " + authorization + "\r\n") + "\r\n";
}

// Gives the same routes for any URL, in the order they were listed. That order is what the
// fallback test at the end checks.
class FixedChooser : public ProxyChooser {
 public:
  explicit FixedChooser(std::vector<ProxyRoute> routes) : routes_(std::move(routes)) {}
  std::vector<ProxyRoute> RoutesFor(const Url&) override { return routes_; }

 private:
  std::vector<ProxyRoute> routes_;
};

// An empty user means the route has no Basic credentials, so the first request goes out without a
// Proxy-Authorization header.
ProxyRoute Through(std::uint16_t port, std::string user = "", std::string password = "") {
  return ProxyRoute::Through({"127.0.0.1", port, std::move(user), std::move(password)});
}

// A logon whose tokens are "t1", "t2", ...; it records the challenges it was given.
class ScriptedLogon : public ProxyLogon {
 public:
  // Keeps a reference to the logon that made it, so the ScriptedLogon must outlive its exchanges.
  // The token count lives in the logon and not here: a second exchange goes on counting where the
  // first stopped.
  class Exchange : public ProxyLogonExchange {
   public:
    explicit Exchange(ScriptedLogon& logon) : logon_(logon) {}
    std::optional<std::string> Next(const std::string& challenge) override {
      // The challenge is stored before the tokens are counted, so the first call, with an empty
      // challenge, already gives "t1".
      logon_.challenges.push_back(challenge);
      return "t" + std::to_string(logon_.challenges.size());
    }

   private:
    ScriptedLogon& logon_;
  };

  std::unique_ptr<ProxyLogonExchange> Begin(const std::string& scheme, const std::string& host) override {
    // Recorded before the scheme is judged, so begun also shows the schemes that were turned down.
    begun.push_back(scheme + "@" + host);
    // A null exchange says that this logon cannot do the scheme, and the caller goes on to the
    // next one offered.
    if (scheme != supported) return nullptr;
    return std::make_unique<Exchange>(*this);
  }

  std::string supported = "NTLM";
  std::vector<std::string> begun;
  std::vector<std::string> challenges;
};

// The real network, but the tunnel is left plain: what passes through it is the scripted proxy's to read.
class PlainTunnelNetwork : public RealNetwork {
 public:
  // Hands the same socket back without TLS, so the scripted proxy can read the inner GET as plain
  // text. The recorded host and port show whom the tunnel would have been secured for.
  std::unique_ptr<Socket> SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                     std::uint16_t port, int) override {
    securedFor.push_back(HostAndPort(host, port));
    return tunnel;
  }
  std::vector<std::string> securedFor;
};

// Turns a fetch into a string that a test can compare: empty on success, otherwise the text of the
// exception. On failure *body keeps its old value, so check the returned text first.
std::string FetchError(HttpClient& client, const std::string& url, std::string* body = nullptr) {
  StringSink sink;
  SilentProgress progress;
  try {
    client.Get(url, sink, progress);
  } catch (const std::exception& error) {
    return error.what();
  }
  if (body != nullptr) *body = sink.bytes;
  return "";
}

// ---------------------------------------------------------------------------------------------------------
// The challenges and the logon's legs

TEST(ProxyChallenges, EachSchemeWithWhatFollowsIt) {
  // Covers three ways to split wrongly: a comma inside quotes belongs to the realm, the "==" at
  // the end of a token is part of it, and one header may hold two challenges. The third header
  // gives both NTLM and Digest.
  const ResponseHead head = Head407({"Basic realm=\"a, b\", charset=\"UTF-8\"", "Negotiate",
                                     "NTLM TlRMTVNTUAACAAAA==, Digest realm=\"x\", nonce=\"1\""});
  // The pairs keep the order of the offer. Only the first item after a scheme is kept, so charset
  // and nonce are gone.
  const std::vector<std::pair<std::string, std::string>> expected = {{"Basic", "realm=\"a, b\""},
                                                                     {"Negotiate", ""},
                                                                     {"NTLM", "TlRMTVNTUAACAAAA=="},
                                                                     {"Digest", "realm=\"x\""}};
  EXPECT_EQ(ProxyChallenges(head), expected);
}

TEST(ProxyAuthorization, BasicGoesFirstAndIsNotRepeatedAfterARefusal) {
  // With a user on the route, Value() holds the credentials before any 407 has arrived. "YW5uOnB3"
  // is base64 for "ann:pw".
  ProxyAuthorization withUser({"proxy", 3128, "ann", "pw"}, nullptr);
  EXPECT_EQ(withUser.Value(), "Basic YW5uOnB3");
  // The credentials have already been sent once, so a 407 means they were refused. False tells the
  // caller to stop instead of sending them again.
  EXPECT_FALSE(withUser.Answer(Head407({"Basic realm=\"x\""})));

  // Without a user or a logon there is nothing to send at first, and nothing to answer a Basic
  // challenge with.
  ProxyAuthorization withoutUser({"proxy", 3128, "", ""}, nullptr);
  EXPECT_EQ(withoutUser.Value(), "");
  EXPECT_FALSE(withoutUser.Answer(Head407({"Basic realm=\"x\""})));
}

TEST(ProxyAuthorization, TheLogonGoesOnWithEachChallengeForAtMostThreeTokens) {
  ScriptedLogon logon;
  ProxyAuthorization authorization({"proxy.corp", 3128, "", ""}, &logon);
  // The schemes are tried in the order offered: Negotiate is begun and turned down, then NTLM is
  // taken. Basic is passed over, as this route has no user.
  ASSERT_TRUE(authorization.Answer(Head407({"Negotiate", "NTLM", "Basic realm=\"x\""})));
  EXPECT_EQ(logon.begun, (std::vector<std::string>{"Negotiate@proxy.corp", "NTLM@proxy.corp"}));
  EXPECT_EQ(authorization.Value(), "NTLM t1");
  ASSERT_TRUE(authorization.Answer(Head407({"NTLM c1"})));
  EXPECT_EQ(authorization.Value(), "NTLM t2");
  ASSERT_TRUE(authorization.Answer(Head407({"NTLM c2"})));
  EXPECT_EQ(authorization.Value(), "NTLM t3");
  // Three tokens have gone out, so the fourth 407 ends the logon although it brings a new
  // challenge. The next check shows that c3 was not even handed to the logon.
  EXPECT_FALSE(authorization.Answer(Head407({"NTLM c3"})));
  EXPECT_EQ(logon.challenges, (std::vector<std::string>{"", "c1", "c2"}));

  // A 407 without a challenge of the scheme refused the last token.
  ProxyAuthorization refused({"proxy.corp", 3128, "", ""}, &logon);
  // The logon is shared with the part above, but the limit of three tokens belongs to each
  // ProxyAuthorization, so this one may begin again.
  ASSERT_TRUE(refused.Answer(Head407({"NTLM"})));
  EXPECT_FALSE(refused.Answer(Head407({"NTLM"})));
}

// ---------------------------------------------------------------------------------------------------------
// Through a scripted proxy

TEST(HttpThroughProxy, AbsoluteFormOverOneKeptConnection) {
  // The inner braces are the script of one connection, so both requests have to arrive on the same
  // socket. A client that opened a second one would find no script for it.
  ScriptedServer proxy({{ReadRequest(), Send(Ok("one")), ReadRequest(), Send(Ok("two"))}});
  RealNetwork network;
  FixedChooser chooser({Through(proxy.Port())});
  HttpClient client(network);
  client.SetProxyChooser(&chooser);
  std::string body;
  // The name updates.example is not meant to resolve. The client connects to the proxy alone, and
  // the origin's name travels inside the request line.
  EXPECT_EQ(FetchError(client, "http://updates.example:8080/u/a.txt", &body), "");
  EXPECT_EQ(body, "one");
  EXPECT_EQ(FetchError(client, "http://updates.example:8080/u/b.txt", &body), "");
  EXPECT_EQ(body, "two");
  EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{ProxiedRequest("a.txt"), ProxiedRequest("b.txt")}));
  EXPECT_EQ(proxy.Connections(), 1);
}

TEST(HttpThroughProxy, BasicCredentialsGoWithTheRequestAndARefusalNamesTheProxy) {
  ScriptedServer proxy({Answer(Answer407("Basic realm=\"corp\""))});
  RealNetwork network;
  FixedChooser chooser({Through(proxy.Port(), "ann", "pw")});
  HttpClient client(network);
  client.SetProxyChooser(&chooser);
  const std::string error = FetchError(client, "http://updates.example:8080/u/a.txt");
  // The message names the proxy by address and port and quotes its status line. One recorded
  // request shows that the refused credentials were not tried a second time.
  EXPECT_EQ(error, Reason(TextId::ProxyLogonRefused, {"127.0.0.1:" + std::to_string(proxy.Port()),
                                                      "HTTP/1.1 407 Proxy Authentication Required"}));
  EXPECT_EQ(proxy.Requests(), (std::vector<std::string>{ProxiedRequest("a.txt", "Basic YW5uOnB3")}));
}

TEST(HttpThroughProxy, TheLogonRunsOnTheSameConnection) {
  // Three legs on one connection: each 407 body has to be read to its end before the request is
  // repeated, or "denied" would be taken for the start of the next answer.
  ScriptedServer proxy({{ReadRequest(), Send(Answer407("NTLM")), ReadRequest(), Send(Answer407("NTLM c1")),
                         ReadRequest(), Send(Ok("in"))}});
  RealNetwork network;
  FixedChooser chooser({Through(proxy.Port())});
  ScriptedLogon logon;
  HttpClient client(network);
  client.SetProxyChooser(&chooser);
  client.SetProxyLogon(&logon);
  std::string body;
  EXPECT_EQ(FetchError(client, "http://updates.example:8080/u/a.txt", &body), "");
  EXPECT_EQ(body, "in");
  // The first request carries no token because no scheme is known yet. t1 answers the bare "NTLM"
  // and t2 answers "NTLM c1".
  EXPECT_EQ(proxy.Requests(),
            (std::vector<std::string>{ProxiedRequest("a.txt"), ProxiedRequest("a.txt", "NTLM t1"),
                                      ProxiedRequest("a.txt", "NTLM t2")}));
  EXPECT_EQ(proxy.Connections(), 1);
}

// A client through the proxy on port that logs on with the scripted logon.
struct LogonClient {
  // The client is given pointers to the chooser and the logon beside it. Both are declared before
  // the client, so they are destroyed after it. A copy of this struct would still point into the
  // original.
  LogonClient(Network& network, std::uint16_t port) : chooser({Through(port)}), client(network) {
    client.SetProxyChooser(&chooser);
    client.SetProxyLogon(&logon);
  }
  FixedChooser chooser;
  ScriptedLogon logon;
  HttpClient client;
};

// The proxy closes the connection its 407 came on: the next leg goes over a new one, by the same route.
TEST(HttpThroughProxy, ALogonLegTheProxyClosesGoesOnOverANewConnection) {
  // Differs from Answer407 by "Connection: close", which forbids another request on the same
  // socket.
  const std::string closing407 =
      "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: NTLM\r\nConnection: close\r\n"
      "Content-Length: 6\r\n\r\ndenied";
  std::string body;
  {
    // Plain http: the request goes again with the token.
    ScriptedServer proxy({Answer(closing407), Answer(Ok("in"))});
    RealNetwork network;
    LogonClient through(network, proxy.Port());
    EXPECT_EQ(FetchError(through.client, "http://updates.example:8080/u/a.txt", &body), "");
    EXPECT_EQ(body, "in");
    // Grouping by connection proves that the logon outlived the socket: the second connection
    // opens with t1 and not with a request that has no token.
    EXPECT_EQ(proxy.RequestsByConnection(),
              (std::vector<std::vector<std::string>>{{ProxiedRequest("a.txt")},
                                                     {ProxiedRequest("a.txt", "NTLM t1")}}));
  }
  // https: the CONNECT goes again with the token, and the tunnel is made over the new connection.
  ScriptedServer proxy({Answer(closing407),
                        {ReadRequest(), Send("HTTP/1.1 200 Connection established\r\n\r\n"), ReadRequest(),
                         Send(Ok("secret"))}});
  PlainTunnelNetwork network;
  LogonClient through(network, proxy.Port());
  EXPECT_EQ(FetchError(through.client, "https://updates.example/u/a.txt", &body), "");
  EXPECT_EQ(body, "secret");
  // Just one entry: the connection that ended in a 407 was not secured. Port 443 is the default of
  // https, since the URL names no port.
  EXPECT_EQ(network.securedFor, (std::vector<std::string>{"updates.example:443"}));
  // Stops before the blank line that ends the head, so a check can add either that line or a
  // Proxy-Authorization header first.
  const std::string connect =
      std::string("CONNECT updates.example:443 HTTP/1.1\r\nHost: updates.example:443\r\n") + kAgent;
  const auto byConnection = proxy.RequestsByConnection();
  // An ASSERT, because the lines below index into the vector.
  ASSERT_EQ(byConnection.size(), 2u);
  EXPECT_EQ(byConnection[0], std::vector<std::string>{connect + "\r\n"});
  ASSERT_EQ(byConnection[1].size(), 2u);
  EXPECT_EQ(byConnection[1][0], connect + "Proxy-Authorization: NTLM t1\r\n\r\n");
  EXPECT_EQ(byConnection[1][1].substr(0, byConnection[1][1].find("\r\n")), "GET /u/a.txt HTTP/1.1");
}

TEST(HttpThroughProxy, HttpsGoesThroughATunnelSecuredForTheOrigin) {
  ScriptedServer proxy({{ReadRequest(), Send("HTTP/1.1 200 Connection established\r\n\r\n"), ReadRequest(),
                         Send(Ok("secret"))}});
  PlainTunnelNetwork network;
  FixedChooser chooser({Through(proxy.Port())});
  HttpClient client(network);
  client.SetProxyChooser(&chooser);
  std::string body;
  EXPECT_EQ(FetchError(client, "https://updates.example/u/a.txt", &body), "");
  EXPECT_EQ(body, "secret");
  // The tunnel is secured for the origin's name and not for the proxy's address, although the
  // socket leads to the proxy.
  EXPECT_EQ(network.securedFor, (std::vector<std::string>{"updates.example:443"}));
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // A CONNECT has only Host and User-Agent. The Accept and Content-Type lines of a proxied GET do
  // not belong to it.
  EXPECT_EQ(
      requests[0],
      std::string("CONNECT updates.example:443 HTTP/1.1\r\nHost: updates.example:443\r\n") + kAgent + "\r\n");
  // Inside the tunnel the request is the origin's, as without a proxy.
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n")), "GET /u/a.txt HTTP/1.1");
}

TEST(HttpThroughProxy, ARefusedTunnelNamesTheProxyAndItsAnswer) {
  const std::string refusedTail = "HTTP/1.1 403 Forbidden";
  for (const auto& [answer, expectedKind] : std::vector<std::pair<std::string, std::string>>{
           {"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", "tunnel"},
           {Answer407("Basic realm=\"corp\""), "logon"}}) {
    // A new server for each case also means a new port, so the proxy's name in the expected
    // message is worked out inside the loop.
    ScriptedServer proxy({Answer(answer)});
    PlainTunnelNetwork network;
    FixedChooser chooser({Through(proxy.Port())});
    HttpClient client(network);
    client.SetProxyChooser(&chooser);
    const std::string name = "127.0.0.1:" + std::to_string(proxy.Port());
    const std::string expected =
        expectedKind == "tunnel"
            ? Reason(TextId::ProxyTunnelRefused, {name, "updates.example:443", refusedTail})
            : Reason(TextId::ProxyLogonRefused, {name, "HTTP/1.1 407 Proxy Authentication Required"});
    EXPECT_EQ(FetchError(client, "https://updates.example/u/a.txt"), expected);
    // After a refusal there is no tunnel, so securing must not even be attempted.
    EXPECT_TRUE(network.securedFor.empty());
  }
}

TEST(HttpThroughProxy, AServerErrorThroughTheProxyNamesIt) {
  // A 5xx may be the proxy's own (the origin down); a 4xx is the origin's answer and reads as without one.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"HTTP/1.1 502 Bad Gateway\r\nX-Squid-Error: ERR_CONNECT_FAIL 111\r\nContent-Length: 4\r\n\r\ndown",
       true},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", true},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", false},
  };
  for (const auto& [answer, named] : cases) {
    ScriptedServer proxy({Answer(answer)});
    RealNetwork network;
    FixedChooser chooser({Through(proxy.Port())});
    HttpClient client(network);
    client.SetProxyChooser(&chooser);
    const std::string statusLine = answer.substr(0, answer.find("\r\n"));
    // The expected text is made from the proxy's name and the status line alone. The 502 case also
    // shows that its X-Squid-Error header stays out of the message.
    const std::string expected =
        named ? Reason(TextId::ProxyAnswered, {"127.0.0.1:" + std::to_string(proxy.Port()), statusLine})
              : statusLine;
    EXPECT_EQ(FetchError(client, "http://updates.example:8080/u/a.txt"), expected);
  }
  // Over a tunnel the status is the origin's, whatever it is.
  ScriptedServer tunnel({{ReadRequest(), Send("HTTP/1.1 200 Connection established\r\n\r\n"), ReadRequest(),
                          Send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n")}});
  PlainTunnelNetwork network;
  FixedChooser chooser({Through(tunnel.Port())});
  HttpClient client(network);
  client.SetProxyChooser(&chooser);
  EXPECT_EQ(FetchError(client, "https://updates.example/u/a.txt"), "HTTP/1.1 500 Internal Server Error");
}

TEST(HttpThroughProxy, AProxyThatCannotBeReachedGivesWayToTheNextRoute) {
  // The server is made only to get a port number. It is gone at the end of the block, so nothing
  // listens there afterwards.
  std::uint16_t deadPort;
  {
    ScriptedServer closed({});
    deadPort = closed.Port();
  }
  ScriptedServer origin({Answer(Ok("direct"))});
  RealNetwork network;
  // The order matters: the dead proxy is tried first, and the direct route is used only once it
  // could not be reached.
  FixedChooser chooser({Through(deadPort), ProxyRoute::Direct()});
  HttpClient client(network);
  client.SetProxyChooser(&chooser);
  std::string body;
  EXPECT_EQ(FetchError(client, origin.Url("/u/a.txt"), &body), "");
  EXPECT_EQ(body, "direct");
  // Direct, the request is the one without a proxy.
  EXPECT_EQ(origin.Requests()[0].substr(0, origin.Requests()[0].find("\r\n")), "GET /u/a.txt HTTP/1.1");

  // Without a direct route in the list the client must not go direct by itself, even though the
  // origin's address could be reached.
  FixedChooser onlyDead({Through(deadPort)});
  client.SetProxyChooser(&onlyDead);
  const std::string error = FetchError(client, origin.Url("/u/a.txt"));
  const std::string start = Reason(TextId::ProxyUnreachable, {"127.0.0.1:" + std::to_string(deadPort)});
  // Only the start is compared; the text after it may differ, so it is printed on failure.
  EXPECT_EQ(error.substr(0, start.size()), start) << error;
}

}  // namespace
}  // namespace updater
