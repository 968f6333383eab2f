// An in-memory network: each connection answers with scripted bytes and records what it was sent.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "base/ports.h"

namespace updater::testing {

class FakeNetwork : public Network {
 public:
  // The bytes each new connection answers with, in order of connecting; after its bytes it closes.
  std::deque<std::string> answers;
  std::vector<std::string> connections;  // "host:port" of each connect
  std::string sent;                      // every byte sent, all connections

  std::unique_ptr<Socket> Connect(const std::string& host, std::uint16_t port, int timeoutMs) override;
};

}  // namespace updater::testing
