/*
 * Finds the proxy through WinHTTP in two steps. ReadUserProxySettings copies the user's settings
 * once into plain strings; WinHttpProxyScript then has WinHTTP run the configuration script for
 * each address asked about. Strings WinHTTP allocates are owned by GlobalText from the moment they
 * arrive, and pass on only as ASCII. Failures are logged and end in empty settings or no answer,
 * not in an exception of their own.
 */
#include "proxy_discovery.h"

#include <winhttp.h>

#include <memory>

#include "base/bounds.h"
#include "base/support_log.h"
#include "net/url.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// A string WinHTTP allocated for the caller.
struct GlobalFreeDeleter {
  void operator()(wchar_t* text) const noexcept { ::GlobalFree(text); }
};
using GlobalText = std::unique_ptr<wchar_t, GlobalFreeDeleter>;

// The settings are ASCII (host names, ports, URLs); anything else cannot name a proxy this client reaches.
std::optional<std::string> AsciiText(const wchar_t* text) {
  std::string ascii;
  // A null pointer is a setting that is absent and gives an empty string; nullopt is kept for text
  // that is not ASCII.
  if (text == nullptr) return ascii;
  for (; *text != L'\0'; ++text) {
    if (*text > 0x7F) return std::nullopt;
    ascii += static_cast<char>(*text);
  }
  return ascii;
}

// Drops only the setting concerned, so a script address that is not ASCII leaves the fixed proxy
// in use. The log names the setting without its text.
std::string AsciiOrNothing(const wchar_t* text, const char* what) {
  std::optional<std::string> ascii = AsciiText(text);
  if (ascii) return *ascii;
  Log(std::string("proxy: the setting's ") + what + " is not ASCII and is not used");
  return {};
}

std::string LastErrorText() {
  // The code is taken first, before building the message can change the thread's last error.
  const DWORD code = ::GetLastError();
  return SystemErrorMessage(code) + " (" + std::to_string(code) + ")";
}

}  // namespace

SystemProxySettings ReadUserProxySettings() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  const bool read = ::WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE;
  // Owned before the result is looked at, so every path frees them. The structure starts zeroed,
  // so a field left unfilled is null and nothing is freed for it.
  const GlobalText scriptUrl(config.lpszAutoConfigUrl), proxy(config.lpszProxy),
      bypass(config.lpszProxyBypass);
  if (!read) {
    Log("proxy: the user's settings cannot be read (" + LastErrorText() + "); connecting directly");
    return {};
  }
  SystemProxySettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.scriptUrl = AsciiOrNothing(scriptUrl.get(), "script address");
  settings.proxy = AsciiOrNothing(proxy.get(), "proxy");
  settings.bypass = AsciiOrNothing(bypass.get(), "bypass list");
  // The fixed setting may carry a password: the log says only whether there is one.
  Log(std::string("proxy: the user's settings: automatic detection ") + (settings.autoDetect ? "on" : "off") +
      ", script " + (settings.scriptUrl.empty() ? "none" : settings.scriptUrl) + ", fixed proxy " +
      (settings.proxy.empty() ? "none" : "set") + ", bypass list " +
      (settings.bypass.empty() ? "none" : "set"));
  return settings;
}

void WinHttpProxyScript::SessionTraits::Close(Handle handle) noexcept {
  ::WinHttpCloseHandle(handle);
}

// The address is widened character by character, which is right only for ASCII;
// ReadUserProxySettings lets nothing else through.
WinHttpProxyScript::WinHttpProxyScript(bool autoDetect, std::string scriptUrl)
    : autoDetect_(autoDetect), scriptUrl_(scriptUrl.begin(), scriptUrl.end()) {}

std::optional<std::string> WinHttpProxyScript::AnswerFor(const std::string& url) {
  // With neither detection nor an address there is no script to run, and no session is opened.
  if (!autoDetect_ && scriptUrl_.empty()) return std::nullopt;
  // The session is opened by the first call that needs it and reused by later ones.
  if (!session_) {
    session_.Reset(::WinHttpOpen(L"Update", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) {
      Log("proxy: WinHTTP cannot open a session: " + LastErrorText());
      return std::nullopt;
    }
    if (!::WinHttpSetTimeouts(session_.Get(), kProxyScriptStepMs, kProxyScriptStepMs, kProxyScriptStepMs,
                              kProxyScriptStepMs)) {
      Log("proxy: the script's time limits cannot be set: " + LastErrorText());
      return std::nullopt;
    }
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  // Both sources may be set together: WinHTTP then tries detection first and the script's address
  // if that finds nothing.
  if (autoDetect_) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  if (!scriptUrl_.empty()) {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = scriptUrl_.c_str();
  }
  // A script behind a server that asks for a logon gets the user's own.
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  const std::wstring wideUrl = GbkToWide(url);
  const bool answered = ::WinHttpGetProxyForUrl(session_.Get(), wideUrl.c_str(), &options, &info) != FALSE;
  // The bypass list is not used here; it is held only so that it is freed.
  const GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
  if (!answered) {
    Log("proxy: no configuration script answered for " + WithoutQuery(url) + ": " + LastErrorText());
    return std::nullopt;
  }
  // "DIRECT" is a real answer, that this address needs no proxy, while nullopt means that no
  // script gave a usable one. A named proxy such as "proxy:8080" is passed on as it stands.
  if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxy == nullptr) return "DIRECT";
  std::optional<std::string> answer = AsciiText(proxy.get());
  if (!answer) Log("proxy: the configuration script's answer is not ASCII");
  return answer;
}

}  // namespace updater::win
