// A connection whose every read waits at most a time limit for the peer, and whose secure handshake ends
// within a limit of its own, so that a server that accepts and then says nothing, or trickles the handshake,
// cannot hold the program.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/deadline.h"
#include "base/errors.h"
#include "base/ports.h"

namespace updater {

class TimeLimitedSocket : public Socket {
 public:
  // limitMs 0: no limit; handshakeLimitMs 0: no limit on the reads before EndHandshake in all.
  TimeLimitedSocket(std::unique_ptr<Socket> inner, int limitMs, std::string peer, int handshakeLimitMs = 0)
      : inner_(std::move(inner)),
        limitMs_(limitMs),
        peer_(std::move(peer)),
        handshakeLimitMs_(handshakeLimitMs) {
    if (handshakeLimitMs > 0) handshake_.emplace(handshakeLimitMs);
  }

  // From now on only the limit of each read holds.
  void EndHandshake() { handshake_.reset(); }

  std::size_t Receive(char* data, std::size_t size) override {
    bool handshakeDecides = false;
    const int waitMs = SoonerWait(limitMs_, limitMs_ > 0, handshake_, handshakeDecides);
    if ((limitMs_ > 0 || handshakeDecides) && !inner_->WaitReadable(waitMs)) {
      if (handshakeDecides) {
        throw NetworkError(Reason(TextId::HandshakeTimedOut, {peer_, DurationText(handshakeLimitMs_)}));
      }
      throw NetworkError(Reason(TextId::ReadTimedOut, {peer_, DurationText(limitMs_)}));
    }
    return inner_->Receive(data, size);
  }
  void SendAll(const char* data, std::size_t size) override { inner_->SendAll(data, size); }
  bool WaitReadable(int timeoutMs) override { return inner_->WaitReadable(timeoutMs); }

 private:
  std::unique_ptr<Socket> inner_;
  int limitMs_;
  std::string peer_;
  int handshakeLimitMs_;
  std::optional<Deadline> handshake_;
};

// Makes tunnel secure by handshake (the port's TLS, given the time-limited connection): each read waits at
// most noDataLimitMs, and the whole handshake at most handshakeLimitMs (0: no limit). Both ports take it from
// here, so that neither can leave a handshake unbounded.
template <class Handshake>
std::unique_ptr<Socket> HandshakeWithin(std::unique_ptr<Socket> tunnel, int noDataLimitMs,
                                        int handshakeLimitMs, const std::string& peer, Handshake handshake) {
  auto limited =
      std::make_unique<TimeLimitedSocket>(std::move(tunnel), noDataLimitMs, peer, handshakeLimitMs);
  TimeLimitedSocket& decorator = *limited;
  std::unique_ptr<Socket> secure = handshake(std::move(limited));
  decorator.EndHandshake();
  return secure;
}

}  // namespace updater
