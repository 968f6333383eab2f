// The command-line tools' proxy, chosen as curl chooses it: which variable names it, -x over them, no_proxy's
// matching, and the settings refused.
#include "net/proxy_environment.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

namespace updater {
namespace {

struct NoProxyCase {
  const char* noProxy;
  const char* host;
  bool direct;
};

TEST(NoProxy, MatchesAsCurlDoes) {
  const NoProxyCase cases[] = {
      {"*", "anything.example", true},
      {"", "example.com", false},
      {"example.com", "example.com", true},
      {"example.com", "www.EXAMPLE.com", true},
      {".example.com", "www.example.com", true},
      {".example.com", "example.com", true},
      {"example.com", "badexample.com", false},
      {"www.example.com", "example.com", false},
      {"example.com.", "example.com", true},
      {"other.org, example.com", "a.example.com", true},
      {"other.org example.com", "example.com", true},
      {"*.example.com", "www.example.com", false},  // no wildcards but "*" alone
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.2.3.4", true},
      {"10.0.0.0/8", "11.2.3.4", false},
      {"::1", "::1", true},
      {"[::1]", "::1", true},
      {"fd00::/8", "fd12::5", true},
      {"a:b:c:d:e:f:0:1", "A:B:C:D:E:F::1", true},  // the same address written two ways
      {"2001:db8::/32", "2001:0db8:0:0:0:0:0:7", true},
      {"2001:db8::/32", "2001:db9::7", false},
      {"::ffff:10.0.0.0/104", "::ffff:10.9.8.7", true},
      {"1::2::3", "1::2:0:3", false},    // not an address: matches nothing
      {"10.0.0.1", "010.0.0.1", false},  // a leading zero makes a name, not an address
      {"127.0.0.1", "localhost", false},
      {"example.com:8080", "example.com", false},  // ports are no part of an entry
  };
  for (const NoProxyCase& c : cases) {
    EXPECT_EQ(NoProxyMatches(c.noProxy, c.host), c.direct) << "'" << c.noProxy << "' for " << c.host;
  }
}

TEST(ProxySetting, TakesCurlsFormsAndRefusesOthers) {
  const ProxyServer plain = ParseProxySetting("proxy.corp");
  EXPECT_EQ(plain.host, "proxy.corp");
  EXPECT_EQ(plain.port, 1080);
  EXPECT_EQ(plain.user, "");
  const ProxyServer full = ParseProxySetting("HTTP://ann%40corp:p%3Ass@proxy.corp:3128/");
  EXPECT_EQ(full.host, "proxy.corp");
  EXPECT_EQ(full.port, 3128);
  EXPECT_EQ(full.user, "ann@corp");
  EXPECT_EQ(full.password, "p:ss");
  const ProxyServer v6 = ParseProxySetting("http://[::1]:8080");
  EXPECT_EQ(v6.host, "::1");
  EXPECT_EQ(v6.port, 8080);
  for (const char* refused :
       {"socks5://proxy:1080", "https://proxy:443", "http://", "proxy:99999", "proxy:x"}) {
    EXPECT_THROW(ParseProxySetting(refused), std::invalid_argument) << refused;
  }
}

struct Environment {
  std::map<std::string, std::string> variables;
  std::optional<std::string> operator()(const char* name) const {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
};

// "host:port" of the proxy the chooser gives for the URL, or "direct".
std::string RouteFor(const Environment& environment, const std::string& url,
                     const std::optional<std::string>& explicitProxy = std::nullopt) {
  EnvironmentProxyChooser chooser(environment, explicitProxy);
  const auto routes = chooser.RoutesFor(ParseUrl(url));
  if (routes.size() != 1) return "routes: " + std::to_string(routes.size());
  if (!routes[0].proxy) return "direct";
  return routes[0].proxy->host + ":" + std::to_string(routes[0].proxy->port);
}

TEST(EnvironmentProxy, TheVariablesCurlReads) {
  EXPECT_EQ(RouteFor({}, "http://a.example/"), "direct");
  EXPECT_EQ(RouteFor({{{"http_proxy", "h:1"}}}, "http://a.example/"), "h:1");
  EXPECT_EQ(RouteFor({{{"http_proxy", "h:1"}}}, "https://a.example/"), "direct");
  // The upper-case form is not taken for http.
  EXPECT_EQ(RouteFor({{{"HTTP_PROXY", "h:1"}}}, "http://a.example/"), "direct");
  EXPECT_EQ(RouteFor({{{"HTTPS_PROXY", "s:2"}}}, "https://a.example/"), "s:2");
  EXPECT_EQ(RouteFor({{{"https_proxy", "s:2"}, {"HTTPS_PROXY", "S:3"}}}, "https://a.example/"), "s:2");
  EXPECT_EQ(RouteFor({{{"ALL_PROXY", "all:4"}}}, "http://a.example/"), "all:4");
  EXPECT_EQ(RouteFor({{{"all_proxy", "all:4"}, {"https_proxy", "s:2"}}}, "https://a.example/"), "s:2");
  EXPECT_EQ(RouteFor({{{"http_proxy", ""}, {"all_proxy", "all:4"}}}, "http://a.example/"), "all:4");
  EXPECT_EQ(RouteFor({{{"http_proxy", "h:1"}, {"no_proxy", "example"}}}, "http://a.example/"), "direct");
  EXPECT_EQ(RouteFor({{{"http_proxy", "h:1"}, {"NO_PROXY", "a.example"}}}, "http://a.example:81/"), "direct");
  EXPECT_EQ(RouteFor({{{"http_proxy", "h:1"}, {"no_proxy", "b.example"}, {"NO_PROXY", "a.example"}}},
                     "http://a.example/"),
            "h:1");
}

TEST(EnvironmentProxy, TheOptionReplacesTheVariablesButNotNoProxy) {
  const Environment environment{{{"http_proxy", "h:1"}, {"no_proxy", "local.example"}}};
  EXPECT_EQ(RouteFor(environment, "http://a.example/", "x:9"), "x:9");
  EXPECT_EQ(RouteFor(environment, "https://a.example/", "x:9"), "x:9");
  EXPECT_EQ(RouteFor(environment, "http://local.example/", "x:9"), "direct");
  EXPECT_EQ(RouteFor(environment, "http://a.example/", ""), "direct");
  EXPECT_THROW(EnvironmentProxyChooser(environment, std::string("ftp://x")), std::invalid_argument);
}

}  // namespace
}  // namespace updater
