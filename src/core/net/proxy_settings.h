// Proxy addresses, and the routes that the user's system proxy settings give for a URL: the fixed setting
// with its bypass list, or a configuration script's answer (automatic detection or a script's address), with
// the fixed setting as the fallback when the script gives none. Windows reads the settings and runs the
// script; the decisions are here so that they can be tested anywhere.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/proxy.h"
#include "net/url.h"

namespace updater {

// One proxy's address: "host", "host:port", "http://host:port/", "[::1]:3128", with optional
// "user:password@" (percent-encoded); what follows a '/', '?' or '#' is no part of it. defaultPort when
// none is named (80 in Windows' settings, 1080 in curl's variables). Nothing for another scheme (https://,
// socks://) or a malformed address.
std::optional<ProxyServer> ParseProxyAddress(std::string_view text, std::uint16_t defaultPort);

// The fixed setting's proxy for a URL's scheme. The setting is either one address for every scheme or
// entries such as "http=a:1;https=b:2" (separated by ';' or blanks); an entry naming the scheme wins over
// an unnamed one. Nothing when no entry serves the scheme.
std::optional<ProxyServer> FixedProxyFor(std::string_view setting, std::string_view scheme);

// True when the bypass list (entries separated by ';' or blanks) names the URL's host: '*' matches any
// run of characters, case does not count, "<local>" stands for every host name without a dot, and an
// entry may name a scheme ("http://host") and a port ("host:8080") that must match too.
bool BypassesProxy(std::string_view bypassList, const Url& url);

// A configuration script's answer as routes, in order: "PROXY a:1; PROXY b:2; DIRECT" as the script
// returns it, or the list WinHTTP makes of it ("a:1;b:2", entries possibly "http=a:1"). Kinds this client
// cannot use (SOCKS, HTTPS) are left out; nothing after DIRECT is kept. An empty list means direct.
std::vector<ProxyRoute> RoutesFromScriptAnswer(std::string_view answer, std::string_view scheme);

// The current user's settings as the system keeps them.
struct SystemProxySettings {
  bool autoDetect = false;
  std::string scriptUrl;  // the configuration script's address; empty: none
  std::string proxy;      // the fixed setting; empty: none
  std::string bypass;     // the fixed setting's bypass list
};

// Runs the configuration script (found by automatic detection or at the settings' address) for a URL.
class ProxyScript {
 public:
  virtual ~ProxyScript() = default;
  // The script's answer for the URL, in either form RoutesFromScriptAnswer takes; nothing when no script
  // could be found or run.
  virtual std::optional<std::string> AnswerFor(const std::string& url) = 0;
};

// The chooser over the user's settings. The script is asked once for each scheme and host in a run; once
// it fails, the fixed setting serves the rest of the run, so that a missing script costs its wait once.
class SettingsProxyChooser final : public ProxyChooser {
 public:
  // script may be nullptr (no way to run one); it outlives the chooser.
  SettingsProxyChooser(SystemProxySettings settings, ProxyScript* script);
  std::vector<ProxyRoute> RoutesFor(const Url& url) override;

 private:
  std::vector<ProxyRoute> Choose(const Url& url);
  std::vector<ProxyRoute> FixedRoutes(const Url& url) const;

  SystemProxySettings settings_;
  ProxyScript* script_;
  bool scriptFailed_ = false;
  std::map<std::string, std::vector<ProxyRoute>> chosen_;
  std::mutex lock_;
};

// The routes for the log: "direct", or "through a:1, then b:2".
std::string RoutesText(const std::vector<ProxyRoute>& routes);

}  // namespace updater
