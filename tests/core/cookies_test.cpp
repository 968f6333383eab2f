/*
 * Checks which cookies the jar keeps and what Cookie header it gives back for a host, a path and a
 * kind of connection. Cookies enter through StoreSetCookie or StoreSetCookie2 with the host and
 * path of the answer that set them, and HeaderFor picks and orders those that fit a request. The
 * last test covers the date parser for the three HTTP date forms.
 */
#include "net/cookies.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(CookieJar, SendsCookiesBackToTheirHostAndPathOnly) {
  CookieJar jar;
  jar.StoreSetCookie("h", "/update/list.txt", false, "dir=1");  // default path: /update
  jar.StoreSetCookie("h", "/x", false, "root=2; Path=/; HttpOnly");
  jar.StoreSetCookie("h", "/x", false, "deep=3; path=/update/files/");
  jar.StoreSetCookie("other", "/", false, "foreign=4");

  struct Case {
    const char* host;
    const char* path;
    const char* header;
  };
  // Cookies with longer paths come first, so deep=3 leads although it was stored last. Host names
  // match in any case but only as a whole: "h2" gets nothing from "h".
  const Case cases[] = {
      {"h", "/update/list.txt", "dir=1; root=2"},
      {"H", "/update", "dir=1; root=2"},
      {"h", "/update/files/a.dll", "deep=3; dir=1; root=2"},
      {"h", "/updates/a.dll", "root=2"},  // /update is not a prefix of the segment /updates
      {"h", "/", "root=2"},
      {"other", "/update/list.txt", "foreign=4"},
      {"h2", "/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(jar.HeaderFor(c.host, c.path, false), c.header) << c.host << c.path;
}

TEST(CookieJar, ReplacesUpdatesAndRemoves) {
  CookieJar jar;
  jar.StoreSetCookie("h", "/", false, "a=1");
  jar.StoreSetCookie("h", "/", false, "b=2");
  // A cookie with the same name, host and path is replaced where it stands, so a=3 still comes
  // before b=2.
  jar.StoreSetCookie("h", "/", false, "a=3");
  EXPECT_EQ(jar.HeaderFor("h", "/", false), "a=3; b=2");
  jar.StoreSetCookie("h", "/", false, "a=; Max-Age=0");
  EXPECT_EQ(jar.HeaderFor("h", "/", false), "b=2");
  jar.StoreSetCookie("h", "/", false, "b=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(jar.HeaderFor("h", "/", false), "");
  jar.StoreSetCookie("h", "/", false, "c=5; expires=Fri, 31-Dec-2999 23:59:59 GMT");
  jar.StoreSetCookie("h", "/", false, "no-equals-sign");
  // A carriage return in a value would break the request's header line when sent back, so the
  // cookie is not kept.
  jar.StoreSetCookie("h", "/", false, "bad=a\rb");
  EXPECT_EQ(jar.HeaderFor("h", "/", false), "c=5");
}

TEST(CookieJar, SetCookie2HoldsACommaList) {
  CookieJar jar;
  // The comma between the cookies separates them, the one inside "x,y" does not. Quotes come off
  // the Path but stay on the value, which goes back as it was received.
  jar.StoreSetCookie2("h", "/", false, "a=1; Version=1; Path=\"/u\", b=\"x,y\"; Version=1");
  EXPECT_EQ(jar.HeaderFor("h", "/u/f", false), "a=1; b=\"x,y\"");
  EXPECT_EQ(jar.HeaderFor("h", "/v", false), "b=\"x,y\"");
}

TEST(CookieJar, SecureCookiesTravelOverHttpsOnly) {
  struct Case {
    const char* setCookie;
    bool setOverHttps;
    const char* toHttps;
    const char* toHttp;
  };
  const Case cases[] = {
      {"s=1; Secure", true, "s=1", ""}, {"s=1; path=/; secure; HttpOnly", true, "s=1", ""},
      {"s=1; Secure", false, "", ""},  // anyone on the plain connection could have set it
      {"p=2", true, "p=2", "p=2"},      {"p=2", false, "p=2", "p=2"},
  };
  for (const Case& c : cases) {
    CookieJar jar;
    jar.StoreSetCookie("h", "/", c.setOverHttps, c.setCookie);
    EXPECT_EQ(jar.HeaderFor("h", "/f", true), c.toHttps) << c.setCookie << c.setOverHttps;
    EXPECT_EQ(jar.HeaderFor("h", "/f", false), c.toHttp) << c.setCookie << c.setOverHttps;
  }

  // A plain answer neither removes a Secure cookie by a Secure expiry nor adds one by Set-Cookie2.
  CookieJar jar;
  jar.StoreSetCookie("h", "/", true, "s=1; Secure");
  // Ignored as a whole, so s=1 survives. In the next call only t=2 is refused, and u=3 from the
  // same header is kept.
  jar.StoreSetCookie("h", "/", false, "s=; Secure; Max-Age=0");
  jar.StoreSetCookie2("h", "/", false, "t=2; Secure, u=3");
  EXPECT_EQ(jar.HeaderFor("h", "/", true), "s=1; u=3");
  EXPECT_EQ(jar.HeaderFor("h", "/", false), "u=3");
}

TEST(HttpDate, ReadsTheThreeForms) {
  // 9075 days of 86400 seconds since 1970 plus 31777 seconds for 08:49:37. The second form's
  // two-digit year 94 must be read as 1994.
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  // The epoch itself is a valid date with the value 0, which is why a failure is -1.
  EXPECT_EQ(ParseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHttpDate("tomorrow"), -1);
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 25:00:00 GMT"), -1);
}

}  // namespace
}  // namespace updater
