/*
 * Plays a scripted peer. Each connect takes the next answer off the queue and gives it to a socket
 * of its own, while the bytes sent by all sockets gather in the one network object, which must
 * therefore outlive them.
 */
#include "support/fake_network.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace updater::testing {
namespace {

class FakeSocket : public Socket {
 public:
  FakeSocket(FakeNetwork& network, std::string answer) : network_(network), answer_(std::move(answer)) {}
  std::size_t Receive(char* data, std::size_t size) override {
    // An answer of 5 bytes read through a 4-byte buffer gives 4, then 1, then 0, which stands for
    // the closed connection.
    const std::size_t count = std::min(size, answer_.size() - offset_);
    std::memcpy(data, answer_.data() + offset_, count);
    offset_ += count;
    return count;
  }
  void SendAll(const char* data, std::size_t size) override { network_.sent.append(data, size); }
  bool WaitReadable(int) override { return true; }

 private:
  FakeNetwork& network_;
  std::string answer_;
  std::size_t offset_ = 0;
};

}  // namespace

std::unique_ptr<Socket> FakeNetwork::Connect(const std::string& host, std::uint16_t port, int) {
  // Noted before the refusal, so failed attempts are listed too.
  connections.push_back(host + ":" + std::to_string(port));
  if (answers.empty()) throw NetworkError("Connection refused by " + host + ":" + std::to_string(port));
  auto socket = std::make_unique<FakeSocket>(*this, answers.front());
  answers.pop_front();
  return socket;
}

}  // namespace updater::testing
