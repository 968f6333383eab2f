#include "net/cookies.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(CookieJar, SendsCookiesBackToTheirHostAndPathOnly) {
  CookieJar jar;
  jar.StoreSetCookie("h", "/update/list.txt", "dir=1");  // default path: /update
  jar.StoreSetCookie("h", "/x", "root=2; Path=/; HttpOnly");
  jar.StoreSetCookie("h", "/x", "deep=3; path=/update/files/");
  jar.StoreSetCookie("other", "/", "foreign=4");

  struct Case {
    const char* host;
    const char* path;
    const char* header;
  };
  const Case cases[] = {
      {"h", "/update/list.txt", "dir=1; root=2"},
      {"H", "/update", "dir=1; root=2"},
      {"h", "/update/files/a.dll", "deep=3; dir=1; root=2"},
      {"h", "/updates/a.dll", "root=2"},  // /update is not a prefix of the segment /updates
      {"h", "/", "root=2"},
      {"other", "/update/list.txt", "foreign=4"},
      {"h2", "/", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(jar.HeaderFor(c.host, c.path), c.header) << c.host << c.path;
}

TEST(CookieJar, ReplacesUpdatesAndRemoves) {
  CookieJar jar;
  jar.StoreSetCookie("h", "/", "a=1");
  jar.StoreSetCookie("h", "/", "b=2");
  jar.StoreSetCookie("h", "/", "a=3");
  EXPECT_EQ(jar.HeaderFor("h", "/"), "a=3; b=2");
  jar.StoreSetCookie("h", "/", "a=; Max-Age=0");
  EXPECT_EQ(jar.HeaderFor("h", "/"), "b=2");
  jar.StoreSetCookie("h", "/", "b=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(jar.HeaderFor("h", "/"), "");
  jar.StoreSetCookie("h", "/", "c=5; expires=Fri, 31-Dec-2999 23:59:59 GMT");
  jar.StoreSetCookie("h", "/", "no-equals-sign");
  jar.StoreSetCookie("h", "/", "bad=a\rb");
  EXPECT_EQ(jar.HeaderFor("h", "/"), "c=5");
}

TEST(CookieJar, SetCookie2HoldsACommaList) {
  CookieJar jar;
  jar.StoreSetCookie2("h", "/", "a=1; Version=1; Path=\"/u\", b=\"x,y\"; Version=1");
  EXPECT_EQ(jar.HeaderFor("h", "/u/f"), "a=1; b=\"x,y\"");
  EXPECT_EQ(jar.HeaderFor("h", "/v"), "b=\"x,y\"");
}

TEST(HttpDate, ReadsTheThreeForms) {
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777);
  EXPECT_EQ(ParseHttpDate("Sun Nov  6 08:49:37 1994"), 784111777);
  EXPECT_EQ(ParseHttpDate("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(ParseHttpDate("tomorrow"), -1);
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 25:00:00 GMT"), -1);
}

}  // namespace
}  // namespace updater
