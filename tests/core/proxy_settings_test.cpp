// The decisions over the user's proxy settings: addresses, the fixed setting per scheme, the bypass list,
// a configuration script's answer, and the chooser's order of script, fallback and cache.
#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>

namespace updater {
namespace {

// "host:port" of each route, "DIRECT" for a direct one.
std::vector<std::string> Names(const std::vector<ProxyRoute>& routes) {
  std::vector<std::string> names;
  for (const ProxyRoute& route : routes) {
    names.push_back(route.proxy ? HostAndPort(route.proxy->host, route.proxy->port) : "DIRECT");
  }
  return names;
}

struct AddressCase {
  const char* text;
  const char* expected;  // "host:port user password", or "" for refused
};

class ProxyAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ProxyAddress, ReadsOrRefuses) {
  const std::optional<ProxyServer> server = ParseProxyAddress(GetParam().text, 80);
  const std::string seen =
      server ? HostAndPort(server->host, server->port) + " " + server->user + " " + server->password : "";
  EXPECT_EQ(seen, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ProxyAddress,
    ::testing::Values(AddressCase{"proxy.corp:3128", "proxy.corp:3128  "},
                      AddressCase{"proxy.corp", "proxy.corp:80  "},
                      AddressCase{"http://proxy.corp:8080/", "proxy.corp:8080  "},
                      AddressCase{"HTTP://Proxy:8080", "Proxy:8080  "},
                      AddressCase{"[::1]:3128", "[::1]:3128  "},
                      AddressCase{"http://alice:p%40ss%3Aword@proxy:3128", "proxy:3128 alice p@ss:word"},
                      AddressCase{"https://proxy:443", ""}, AddressCase{"socks://proxy:1080", ""},
                      AddressCase{"proxy:0", ""}, AddressCase{"proxy:65536", ""},
                      AddressCase{"proxy:80x", ""}, AddressCase{"proxy:", ""}, AddressCase{":3128", ""},
                      AddressCase{"[::1", ""}, AddressCase{"alice:bad%4@proxy:1", "proxy:1 alice bad%4"},
                      AddressCase{"http://proxy:3128/path?q", "proxy:3128  "}, AddressCase{"", ""}));

struct FixedCase {
  const char* setting;
  const char* scheme;
  const char* expected;  // "" for none
};

class FixedSetting : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedSetting, ServesTheScheme) {
  const std::optional<ProxyServer> server = FixedProxyFor(GetParam().setting, GetParam().scheme);
  EXPECT_EQ(server ? HostAndPort(server->host, server->port) : "", GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FixedSetting,
    ::testing::Values(FixedCase{"a:1", "http", "a:1"}, FixedCase{"a:1", "https", "a:1"},
                      FixedCase{"http://a:1", "https", "a:1"}, FixedCase{"http=a:1;https=b:2", "http", "a:1"},
                      FixedCase{"http=a:1;https=b:2", "https", "b:2"},
                      FixedCase{"HTTP=a:1 HTTPS=b:2", "https", "b:2"},
                      FixedCase{"http=a:1", "https", ""},  // only http named: https goes direct
                      FixedCase{"ftp=f:21;c:3", "https", "c:3"},
                      FixedCase{"c:3;https=b:2", "https", "b:2"},  // a named entry wins in any order
                      FixedCase{"socks=s:1080", "http", ""}, FixedCase{"https=socks://s:1080", "https", ""},
                      FixedCase{"", "http", ""}));

struct BypassCase {
  const char* list;
  const char* url;
  bool bypassed;
};

class BypassList : public ::testing::TestWithParam<BypassCase> {};

TEST_P(BypassList, NamesTheHost) {
  EXPECT_EQ(BypassesProxy(GetParam().list, ParseUrl(GetParam().url)), GetParam().bypassed)
      << GetParam().list << " / " << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Lists, BypassList,
                         ::testing::Values(BypassCase{"<local>", "http://intranet/list.txt", true},
                                           BypassCase{"<local>", "http://updates.example.com/", false},
                                           BypassCase{"<LOCAL>", "http://[::1]/", false},
                                           BypassCase{"*.example.com", "http://Updates.Example.COM/", true},
                                           BypassCase{"*.example.com", "http://example.com/", false},
                                           BypassCase{"example.com", "http://updates.example.com/", false},
                                           BypassCase{"10.*", "http://10.1.2.3:8080/", true},
                                           BypassCase{"a.com;  b.com", "http://b.com/", true},
                                           BypassCase{"a.com b.com", "http://b.com/", true},
                                           BypassCase{"*", "https://anything/", true},
                                           BypassCase{"u*d*s.*.com", "http://updates.example.com/", true},
                                           BypassCase{"u*d*x.*.com", "http://updates.example.com/", false},
                                           BypassCase{"https://b.com", "http://b.com/", false},
                                           BypassCase{"https://b.com", "https://b.com/", true},
                                           BypassCase{"b.com:8080", "http://b.com:8080/", true},
                                           BypassCase{"b.com:8080", "http://b.com/", false},
                                           BypassCase{"http://b.com:80/", "http://b.com/", true},
                                           BypassCase{"[::1]:80", "http://[::1]/", true},
                                           BypassCase{"::1", "http://[::1]/", true},
                                           BypassCase{"", "http://b.com/", false},
                                           BypassCase{";;", "http://b.com/", false}));

struct AnswerCase {
  const char* answer;
  const char* scheme;
  std::vector<std::string> routes;
};

class ScriptAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ScriptAnswer, GivesTheRoutesInOrder) {
  EXPECT_EQ(Names(RoutesFromScriptAnswer(GetParam().answer, GetParam().scheme)), GetParam().routes)
      << GetParam().answer;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ScriptAnswer,
    ::testing::Values(AnswerCase{"PROXY a:1; PROXY b:2; DIRECT", "http", {"a:1", "b:2", "DIRECT"}},
                      AnswerCase{"DIRECT", "http", {"DIRECT"}},
                      AnswerCase{"proxy a:1;direct;PROXY b:2", "http", {"a:1", "DIRECT"}},
                      AnswerCase{"SOCKS s:1080; PROXY a:1", "http", {"a:1"}},
                      AnswerCase{"SOCKS5 s:1080; HTTPS h:443; HTTP a:1", "https", {"a:1"}},
                      AnswerCase{"SOCKS s:1080", "http", {}}, AnswerCase{"", "http", {}},
                      AnswerCase{"PROXY", "http", {}}, AnswerCase{"PROXY https://a:1", "http", {}},
                      AnswerCase{"a:1;b:2", "http", {"a:1", "b:2"}},  // WinHTTP's list form
                      AnswerCase{"a:1 b:2", "http", {"a:1", "b:2"}},
                      AnswerCase{"http=a:1;https=b:2", "https", {"b:2"}},
                      AnswerCase{"PROXY a:1;PROXY a:2;PROXY a:3;PROXY a:4;PROXY a:5;PROXY a:6;PROXY a:7;"
                                 "PROXY a:8;PROXY a:9",
                                 "http",
                                 {"a:1", "a:2", "a:3", "a:4", "a:5", "a:6", "a:7", "a:8"}}));

// A script that answers from a table by host and counts the questions; "fail" as a host's answer fails.
class TableScript final : public ProxyScript {
 public:
  explicit TableScript(std::map<std::string, std::string> answers) : answers_(std::move(answers)) {}
  std::optional<std::string> AnswerFor(const std::string& url) override {
    asked.push_back(url);
    const Url parsed = ParseUrl(url);
    const auto found = answers_.find(parsed.host);
    if (found == answers_.end() || found->second == "fail") return std::nullopt;
    return found->second;
  }
  std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> answers_;
};

TEST(SettingsProxyChooser, FixedSettingHonoursTheBypassList) {
  SettingsProxyChooser chooser({false, "", "http=p:3128;https=s:3129", "<local>;*.corp"}, nullptr);
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("http://updates.example.com/list.txt"))),
            std::vector<std::string>{"p:3128"});
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("https://updates.example.com/list.txt"))),
            std::vector<std::string>{"s:3129"});
  EXPECT_TRUE(chooser.RoutesFor(ParseUrl("http://intranet/list.txt")).empty());
  EXPECT_TRUE(chooser.RoutesFor(ParseUrl("http://files.corp/a.bin")).empty());
}

TEST(SettingsProxyChooser, NoSettingGoesDirect) {
  SettingsProxyChooser chooser({}, nullptr);
  EXPECT_TRUE(chooser.RoutesFor(ParseUrl("http://updates.example.com/")).empty());
}

TEST(SettingsProxyChooser, ScriptChoosesPerHostAndIsAskedOncePerHost) {
  TableScript script({{"a.example.com", "PROXY pa:1; DIRECT"}, {"b.example.com", "DIRECT"}});
  SettingsProxyChooser chooser({false, "http://wpad/proxy.pac", "fixed:9", ""}, &script);
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("http://a.example.com/list.txt"))),
            (std::vector<std::string>{"pa:1", "DIRECT"}));
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("http://a.example.com/files/big.bin"))),
            (std::vector<std::string>{"pa:1", "DIRECT"}));
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("http://b.example.com/x"))), std::vector<std::string>{"DIRECT"});
  // Another port is another key, and the script sees the URL itself.
  chooser.RoutesFor(ParseUrl("http://a.example.com:8080/y"));
  EXPECT_EQ(script.asked, (std::vector<std::string>{"http://a.example.com/list.txt", "http://b.example.com/x",
                                                    "http://a.example.com:8080/y"}));
}

TEST(SettingsProxyChooser, FailedScriptFallsBackToTheFixedSettingForTheRun) {
  TableScript script({{"a.example.com", "fail"}, {"b.example.com", "PROXY pb:1"}});
  SettingsProxyChooser chooser({true, "", "fixed:9", "b.*"}, &script);
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("http://a.example.com/"))), std::vector<std::string>{"fixed:9"});
  // Not asked again once it failed: the fixed setting and its bypass list decide.
  EXPECT_TRUE(chooser.RoutesFor(ParseUrl("http://b.example.com/")).empty());
  EXPECT_EQ(script.asked.size(), 1u);
}

TEST(SettingsProxyChooser, WithoutAutomaticSettingsTheScriptIsNotAsked) {
  TableScript script(std::map<std::string, std::string>{{"a.example.com", "PROXY pa:1"}});
  SettingsProxyChooser chooser({false, "", "fixed:9", ""}, &script);
  EXPECT_EQ(Names(chooser.RoutesFor(ParseUrl("http://a.example.com/"))), std::vector<std::string>{"fixed:9"});
  EXPECT_TRUE(script.asked.empty());
}

}  // namespace
}  // namespace updater
