// The network port over Winsock 2, for the Windows program and its tests.
#pragma once

#include <memory>

#include "base/bounds.h"
#include "base/ports.h"

namespace updater::win {

class WinsockNetwork : public Network {
 public:
  // Starts Winsock for the object's life; throws NetworkError when it cannot. Each secure handshake ends
  // within handshakeLimitMs (0: no limit), besides each read's own limit.
  explicit WinsockNetwork(int handshakeLimitMs = kHandshakeLimitMs);
  ~WinsockNetwork() override;
  WinsockNetwork(const WinsockNetwork&) = delete;
  WinsockNetwork& operator=(const WinsockNetwork&) = delete;

  std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int timeoutMs) override;
  // TLS with Schannel over Connect's socket.
  std::unique_ptr<Socket> ConnectSecure(const std::string& host, std::uint16_t port, int timeoutMs) override;
  // The same TLS over a proxy's tunnel, checked against the origin's name.
  std::unique_ptr<Socket> SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                     std::uint16_t port, int timeoutMs) override;

 private:
  struct Startup;
  std::unique_ptr<Startup> startup_;
  int handshakeLimitMs_;
};

}  // namespace updater::win
