// The program: the application object, the main window, the ports and the core's objects, wired together.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "application.h"
#include "base/support_log.h"
#include "bytes/crypto.h"
#include "cng_crypto.h"
#include "main_window.h"
#include "net/http.h"
#include "proxy_discovery.h"
#include "run/download.h"
#include "run/startup.h"
#include "run/update_run.h"
#include "run/updater_state.h"
#include "sspi_proxy_logon.h"
#include "win32.h"
#include "win32_rights.h"
#include "win32_run_system.h"
#include "win32_system.h"
#include "win32_window.h"
#include "winsock_network.h"

namespace updater::win {

// "2026-12-16 13:50:31.123 [500]": local time and the thread's id, the support log's stamp.
std::string LogStamp();

class Program {
 public:
  Program(HINSTANCE instance, Settings settings);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Start-up, then, unless it asked for the end, the window and the message loop until the application
  // ends. The main window is destroyed before this returns; everything else stays. Never throws.
  void Run();

 private:
  Settings settings_;
  Application application_;
  Win32System system_;
  SupportLogFile logFile_;
  LogScope logScope_{logFile_};
  std::optional<MainWindow> mainWindow_;
  std::optional<Win32Window> window_;
  std::optional<WinsockNetwork> network_;
  std::optional<SystemProxyChooser> proxyChooser_;
  SspiProxyLogon proxyLogon_;
  std::optional<HttpClient> client_;
  std::unique_ptr<Crypto> crypto_;
  CngRandom random_;
  std::optional<Downloader> downloader_;
  Win32Rights rights_;
  Win32RunSystem runSystem_;
  UpdaterState state_;
  std::optional<UpdateRun> run_;
};

}  // namespace updater::win
