// The failures of the core. Messages are GBK byte strings meant for the user.
#pragma once

#include <stdexcept>
#include <string>

namespace updater {

// A failure that has already been shown to the user: callers end their sequence without a message.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// A failure of a file or process operation of the system.
class SystemError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the connection: host not found, refused, reset, closed early, timed out.
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure of the HTTP exchange itself: a status outside 200 to 299, a redirect, a malformed answer.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A wait's length for a message: "60 s", or "300 ms" when not whole seconds.
inline std::string DurationText(int milliseconds) {
  if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
  return std::to_string(milliseconds) + " ms";
}

}  // namespace updater
