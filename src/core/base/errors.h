// The failures of the core. Messages are GBK byte strings meant for the user.
#pragma once

#include <exception>
#include <memory>
#include <string>

namespace updater {

// A failure that has already been shown to the user: callers end their sequence without a message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// Every failure with a message. Not std::runtime_error: its constructors bring the library's second string
// implementation into the Windows program (about 40 KB); the message is shared so copies cannot throw.
class Failure : public std::exception {
 public:
  explicit Failure(std::string message) : message_(std::make_shared<const std::string>(std::move(message))) {}
  explicit Failure(const char* message) : Failure(std::string(message)) {}
  const char* what() const noexcept override { return message_->c_str(); }

 private:
  std::shared_ptr<const std::string> message_;
};

// A failure of a file or process operation of the system.
class SystemError : public Failure {
 public:
  using Failure::Failure;
};

// A failure of the connection: host not found, refused, reset, closed early, timed out.
class NetworkError : public Failure {
 public:
  using Failure::Failure;
};

// A failure of the HTTP exchange itself: a status outside 200 to 299, a redirect, a malformed answer.
class HttpError : public Failure {
 public:
  using Failure::Failure;
};

// A wait's length for a message: "60 s", or "300 ms" when not whole seconds.
inline std::string DurationText(int milliseconds) {
  if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
  return std::to_string(milliseconds) + " ms";
}

// A body refused for its size, announced or received.
class BodyLimitExceeded : public HttpError {
 public:
  using HttpError::HttpError;
};

// A body that broke off after its head: the connection closed or was reset, or the no-data limit passed.
// What arrived before stays in the sink.
class BodyCutShort : public NetworkError {
 public:
  using NetworkError::NetworkError;
};

// Data that is not what its format promises: damaged, truncated, too long, or reaching outside its bounds.
class CorruptDataError : public Failure {
 public:
  using Failure::Failure;
};

}  // namespace updater
