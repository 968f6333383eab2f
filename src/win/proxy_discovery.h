// The proxy Update.exe uses: the current user's settings as WinHTTP reads them, with a configuration script
// (automatic detection or the settings' address) run by WinHTTP. WinHTTP only finds the proxy; the
// program's own client makes every connection.
#pragma once

#include <optional>
#include <string>

#include "net/proxy_settings.h"
#include "unique_handle.h"
#include "win32.h"

namespace updater::win {

// The current user's settings; none (direct) when they cannot be read.
SystemProxySettings ReadUserProxySettings();

// Runs the configuration script through WinHTTP, each step within kProxyScriptStepMs.
class WinHttpProxyScript final : public ProxyScript {
 public:
  WinHttpProxyScript(bool autoDetect, std::string scriptUrl);
  std::optional<std::string> AnswerFor(const std::string& url) override;

 private:
  struct SessionTraits {
    using Handle = void*;  // HINTERNET
    static Handle Invalid() noexcept { return nullptr; }
    static void Close(Handle handle) noexcept;
  };

  bool autoDetect_;
  std::wstring scriptUrl_;
  UniqueHandle<SessionTraits> session_;
};

// The chooser the program sets on its client: the settings are read once, when it is made.
class SystemProxyChooser final : public ProxyChooser {
 public:
  SystemProxyChooser() : SystemProxyChooser(ReadUserProxySettings()) {}
  std::vector<ProxyRoute> RoutesFor(const Url& url) override { return chooser_.RoutesFor(url); }

 private:
  explicit SystemProxyChooser(const SystemProxySettings& settings)
      : script_(settings.autoDetect, settings.scriptUrl), chooser_(settings, &script_) {}

  WinHttpProxyScript script_;
  SettingsProxyChooser chooser_;
};

}  // namespace updater::win
