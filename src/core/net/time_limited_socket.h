// A connection whose every read waits at most a time limit for the peer, so that a secure handshake with a
// server that accepts and then says nothing cannot hold the program.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/ports.h"

namespace updater {

class TimeLimitedSocket : public Socket {
 public:
  // limitMs 0: no limit.
  TimeLimitedSocket(std::unique_ptr<Socket> inner, int limitMs, std::string peer)
      : inner_(std::move(inner)), limitMs_(limitMs), peer_(std::move(peer)) {}

  std::size_t Receive(char* data, std::size_t size) override {
    if (limitMs_ > 0 && !inner_->WaitReadable(limitMs_)) {
      throw NetworkError("Read timed out: " + peer_ + " sent nothing for " + DurationText(limitMs_));
    }
    return inner_->Receive(data, size);
  }
  void SendAll(const char* data, std::size_t size) override { inner_->SendAll(data, size); }
  bool WaitReadable(int timeoutMs) override { return inner_->WaitReadable(timeoutMs); }

 private:
  std::unique_ptr<Socket> inner_;
  int limitMs_;
  std::string peer_;
};

}  // namespace updater
