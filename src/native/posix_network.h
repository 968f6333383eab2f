// The network port over BSD sockets, for the native tools and tests.
#pragma once

#include "base/bounds.h"
#include "base/ports.h"

namespace updater {

class PosixNetwork : public Network {
 public:
  // Each secure handshake ends within handshakeLimitMs (0: no limit), besides each read's own limit.
  explicit PosixNetwork(int handshakeLimitMs = kHandshakeLimitMs) : handshakeLimitMs_(handshakeLimitMs) {}

  std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int timeoutMs) override;
  // TLS with OpenSSL over Connect's socket.
  std::unique_ptr<Socket> ConnectSecure(const std::string& host, std::uint16_t port, int timeoutMs) override;
  std::unique_ptr<Socket> SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                     std::uint16_t port, int timeoutMs) override;

 private:
  int handshakeLimitMs_;
};

}  // namespace updater
