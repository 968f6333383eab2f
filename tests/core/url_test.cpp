/*
 * Checks how ParseUrl splits a URL, how the parts are put together again for a request, and which
 * text about a URL reaches an error or the log. A parameterised test takes a table of http URLs
 * through the parsed fields, RequestTarget and HostHeader. The plain tests loop over their own
 * tables for https, for refused URLs and for the removal of queries, and a failing row there names
 * its URL. The tests share no state.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include "base/errors.h"

namespace updater {
namespace {

// Rows fill these fields by position, so their order matters. The path runs through its last
// slash, the document is what follows that slash, and the query keeps its question mark:
// "/a/b.dll?v=2&x" gives "/a/", "b.dll" and "?v=2&x". The host has no IPv6 brackets, while
// hostHeader puts them back.
struct UrlCase {
  const char* url;
  const char* host;
  std::uint16_t port;
  const char* path;
  const char* document;
  const char* query;
  const char* target;
  const char* hostHeader;
};

class UrlParts : public ::testing::TestWithParam<UrlCase> {};

// The scheme is compared with a fixed "http", so https rows belong in the test below. The row in
// capitals needs the scheme lowered, and the row without a scheme needs http assumed.
TEST_P(UrlParts, TakesTheUrlApart) {
  const UrlCase& c = GetParam();
  const Url url = ParseUrl(c.url);
  EXPECT_EQ(url.scheme, "http");
  EXPECT_EQ(url.host, c.host);
  EXPECT_EQ(url.port, c.port);
  EXPECT_EQ(url.path, c.path);
  EXPECT_EQ(url.document, c.document);
  EXPECT_EQ(url.query, c.query);
  EXPECT_EQ(url.RequestTarget(), c.target);
  EXPECT_EQ(url.HostHeader(), c.hostHeader);
}

// The parsed parts keep their raw bytes; escaping happens only in RequestTarget, where a space
// becomes %20 and a tab %09. An existing %41 is neither decoded nor escaped again. User name,
// password and fragment reach neither the target nor the Host header. In a new row, remember that
// a \x escape swallows all hex digits after it, so such a literal may need splitting.
INSTANTIATE_TEST_SUITE_P(
    Urls, UrlParts,
    ::testing::Values(
        UrlCase{"http://example.com/update/updatelist.txt", "example.com", 80, "/update/", "updatelist.txt",
                "", "/update/updatelist.txt", "example.com"},
        UrlCase{"HTTP://example.com:80/a", "example.com", 80, "/", "a", "", "/a", "example.com"},
        UrlCase{"http://example.com:8080/a/b.dll?v=2&x", "example.com", 8080, "/a/", "b.dll", "?v=2&x",
                "/a/b.dll?v=2&x", "example.com:8080"},
        UrlCase{"http://example.com", "example.com", 80, "/", "", "", "/", "example.com"},
        UrlCase{"http://example.com?q", "example.com", 80, "/", "", "?q", "/?q", "example.com"},
        UrlCase{"http://example.com:/x", "example.com", 80, "/", "x", "", "/x", "example.com"},
        UrlCase{"example.com/dir/", "example.com", 80, "/dir/", "", "", "/dir/", "example.com"},
        UrlCase{"http://user:pw@example.com/a", "example.com", 80, "/", "a", "", "/a", "example.com"},
        UrlCase{"http://[::1]:8080/a", "::1", 8080, "/", "a", "", "/a", "[::1]:8080"},
        UrlCase{"http://h/a.dll#part", "h", 80, "/", "a.dll", "", "/a.dll", "h"},
        // Bytes that could end the request line or add header lines are escaped; all others stand.
        UrlCase{"http://h/a b\r\nX-Injected: 1\x7F.dll", "h", 80, "/", "a b\r\nX-Injected: 1\x7F.dll", "",
                "/a%20b%0D%0AX-Injected:%201%7F.dll", "h"},
        UrlCase{"http://h/%41/\xC9\xFD\xBC\xB6.txt?a=\tb", "h", 80, "/%41/", "\xC9\xFD\xBC\xB6.txt", "?a=\tb",
                "/%41/\xC9\xFD\xBC\xB6.txt?a=%09b", "h"}));

// The default port depends on the scheme: 443 is left out of the Host header here, while 80, left
// out for http, has to be named.
TEST(HttpsUrl, DefaultsToPort443AndNamesOnlyAnotherPortInTheHostHeader) {
  struct Case {
    const char* url;
    std::uint16_t port;
    const char* hostHeader;
  };
  const Case cases[] = {
      {"https://example.com/update/list.txt", 443, "example.com"},
      {"HTTPS://example.com:443/a", 443, "example.com"},
      {"https://example.com:80/a", 80, "example.com:80"},
      {"https://example.com:8443/a", 8443, "example.com:8443"},
      {"https://[::1]/a", 443, "[::1]"},
  };
  for (const Case& c : cases) {
    const Url url = ParseUrl(c.url);
    EXPECT_EQ(url.scheme, "https") << c.url;
    EXPECT_TRUE(url.Secure()) << c.url;
    EXPECT_EQ(url.port, c.port) << c.url;
    EXPECT_EQ(url.HostHeader(), c.hostHeader) << c.url;
  }
  // The opposite case, without which a Secure() that returned true for everything would pass.
  EXPECT_FALSE(ParseUrl("http://example.com/a").Secure());
}

TEST(UrlRefused, NamesTheUrlAndTheReason) {
  struct Case {
    const char* url;
    const char* reason;
  };
  // The port rows surround the valid range: 0 is a number but refused, 65536 is one more than 16
  // bits hold, and the long row of nines must be refused as overflow instead of wrapping round to
  // some valid port.
  const Case cases[] = {
      {"ftp://example.com/a", "only http and https are supported"},
      {"https:///a", "no host"},
      {"https://example.com:0/a", "invalid port"},
      {"http:///a", "no host"},
      {"http://example.com:0/a", "invalid port"},
      {"http://example.com:65536/a", "invalid port"},
      {"http://example.com:8a/a", "invalid port"},
      {"http://example.com:99999999999999999999/a", "invalid port"},
      {"http://exa mple.com/a", "invalid host"},
      {"http://[::1/a", "invalid host"},
  };
  for (const Case& c : cases) {
    try {
      ParseUrl(c.url);
      // Reached only when ParseUrl returns. It records the failure without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << c.url << " was accepted";
    } catch (const HttpError& error) {
      EXPECT_EQ(std::string(error.what()), std::string("Cannot serve the URL ") + c.url + ": " + c.reason);
    }
  }
}

// The support log names URLs without what follows the path, and takes a URL's query out of the failures it
// writes, as the URL itself and as the request target carries it.
TEST(UrlForTheLog, LeavesOutTheQueryAndFragment) {
  struct Case {
    const char* url;
    const char* withoutQuery;
  };
  // The cut falls at the first question mark or hash sign, whichever comes first; in
  // "#part?s3cret" the question mark is already part of the fragment. No slash is added to a URL
  // that has no path.
  const Case cases[] = {
      {"http://h:8080/files/a.dat?token=s3cret", "http://h:8080/files/a.dat"},
      {"http://h/a.dat#sig=s3cret", "http://h/a.dat"},
      {"https://h/a.dat?sig=s3cret#part", "https://h/a.dat"},
      {"http://h/a.dat#part?s3cret", "http://h/a.dat"},
      {"http://h/u/a.dat", "http://h/u/a.dat"},
      {"http://h?token=s3cret", "http://h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutQuery(c.url), c.withoutQuery) << c.url;
    const std::string target = ParseUrl(c.url).RequestTarget();
    // Holds the query twice, once in the URL and once in the target. For the first row the cleaned
    // text must end in "a.dat; closed (GET /files/a.dat)", with the words between and after left
    // alone.
    const std::string failure =
        std::string("Cannot serve the URL ") + c.url + "; closed (GET " + target + ")";
    EXPECT_EQ(WithoutQueryOf(c.url, failure), std::string("Cannot serve the URL ") + c.withoutQuery +
                                                  "; closed (GET " + WithoutQuery(target) + ")")
        << c.url;
  }
  EXPECT_EQ(WithoutQuery("/files/a.dat?token=s3cret"), "/files/a.dat");
  // A query the request line carries escaped is taken out as it was sent.
  EXPECT_EQ(WithoutQueryOf("http://h/a?k=s 3", "GET /a?k=s%203 and /a?k=s 3"), "GET /a and /a");
}

}  // namespace
}  // namespace updater
