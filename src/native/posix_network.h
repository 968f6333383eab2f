// The network port over BSD sockets, for the native tools and tests.
#pragma once

#include "base/ports.h"

namespace updater {

class PosixNetwork : public Network {
 public:
  std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int timeoutMs) override;
  // TLS with OpenSSL over Connect's socket.
  std::unique_ptr<Socket> ConnectSecure(const std::string& host, std::uint16_t port, int timeoutMs) override;
  std::unique_ptr<Socket> SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                     std::uint16_t port, int timeoutMs) override;
};

}  // namespace updater
