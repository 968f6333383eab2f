// Logging on to a proxy that asks for Negotiate or NTLM with the logged-on user's own credentials, through
// SSPI: no prompt, no password in the program.
#pragma once

#include <memory>
#include <string>

#include "net/proxy.h"

namespace updater::win {

class SspiProxyLogon final : public ProxyLogon {
 public:
  // "Negotiate" or "NTLM" (any case), for the service "HTTP/<proxyHost>"; nullptr for other schemes.
  std::unique_ptr<ProxyLogonExchange> Begin(const std::string& scheme, const std::string& proxyHost) override;
};

}  // namespace updater::win
