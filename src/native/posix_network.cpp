/*
 * Opens TCP connections and, when asked, puts TLS on top of them. Connect resolves the host, tries
 * its addresses in turn and wraps the first that answers in a PosixSocket. ConnectSecure passes
 * such a socket to SecureOver, which also accepts a tunnel made elsewhere and runs the OpenSSL
 * handshake within the time limits. Each layer owns the one beneath it, so destroying the
 * outermost socket closes the descriptor. Failures are thrown as NetworkError naming host and
 * port.
 */
#include "posix_network.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/errors.h"
#include "net/time_limited_socket.h"
#include "net/url.h"
#include "openssl_stream.h"

namespace updater {

namespace {

// Sole owner of a descriptor, with -1 for none. Moving leaves -1 behind, so each descriptor is
// closed once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // Without this test, moving an object to itself would close its descriptor and lose it.
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Frees the result of getaddrinfo on every way out of Connect, the throwing ones included.
struct AddressList {
  addrinfo* head = nullptr;
  ~AddressList() {
    if (head != nullptr) ::freeaddrinfo(head);
  }
};

std::string Reason(int error) {
  return std::strerror(error);
}

class PosixSocket : public Socket {
 public:
  PosixSocket(FileDescriptor fd, std::string peer) : fd_(std::move(fd)), peer_(std::move(peer)) {}

  // Returns 0 when the peer has closed its side.
  std::size_t Receive(char* data, std::size_t size) override {
    for (;;) {
      const ssize_t received = ::recv(fd_.get(), data, size, 0);
      if (received >= 0) return static_cast<std::size_t>(received);
      if (errno != EINTR) Fail("Cannot receive from ", errno);
    }
  }

  void SendAll(const char* data, std::size_t size) override {
    while (size > 0) {
      // Without MSG_NOSIGNAL, sending to a connection the peer has closed raises SIGPIPE, which
      // ends the process by default; with it the call fails and becomes a NetworkError.
      const ssize_t sent = ::send(fd_.get(), data, size, MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        Fail("Cannot send to ", errno);
      }
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
  }

  bool WaitReadable(int timeoutMs) override {
    pollfd entry{fd_.get(), POLLIN, 0};
    for (;;) {
      const int ready = ::poll(&entry, 1, timeoutMs);
      // A closed or broken connection counts as readable too, and the next Receive tells which it
      // is. A negative timeoutMs waits without limit.
      if (ready >= 0) return ready > 0;
      if (errno != EINTR) Fail("Cannot wait for ", errno);
    }
  }

 private:
  [[noreturn]] void Fail(const char* what, int error) const {
    throw NetworkError(std::string(what) + peer_ + ": " + Reason(error));
  }

  FileDescriptor fd_;
  std::string peer_;
};

// Connects the socket, waiting at most timeoutMs (0: no limit); 0 on success, else the error (ETIMEDOUT).
int ConnectWithin(int fd, const sockaddr* address, socklen_t length, int timeoutMs) {
  if (timeoutMs <= 0) return ::connect(fd, address, length) < 0 ? errno : 0;
  // connect has no time limit of its own, so the socket is made non-blocking for the attempt and
  // poll does the waiting. The old flags are kept to be put back on success; after an error the
  // caller drops the socket.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
  int error = 0;
  if (::connect(fd, address, length) < 0) {
    if (errno != EINPROGRESS) return errno;
    pollfd entry{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&entry, 1, timeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return errno;
    if (ready == 0) return ETIMEDOUT;
    // The socket becomes writable when the attempt ends, whether it worked or not. SO_ERROR tells
    // which: 0 for connected, or for example ECONNREFUSED.
    socklen_t size = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return errno;
    if (error != 0) return error;
  }
  // Reads and writes block again; their waits are the client's.
  if (::fcntl(fd, F_SETFL, flags) < 0) return errno;
  return 0;
}

}  // namespace

std::unique_ptr<Socket> PosixNetwork::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  const std::string service = std::to_string(port);
  const std::string peer = HostAndPort(host, port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port is given as digits, so no service name is looked up, and only address families
  // configured on this machine are returned.
  hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
  AddressList addresses;
  if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses.head); error != 0) {
    // EAI_SYSTEM only says that the real reason is in errno; other codes have texts of their own.
    const std::string reason = error == EAI_SYSTEM ? Reason(errno) : ::gai_strerror(error);
    throw NetworkError("Cannot find host " + peer + ": " + reason);
  }
  int lastError = 0;
  // Each address gets the full timeoutMs: two silent ones at 5000 ms take about 10 seconds. A
  // failed attempt's descriptor is closed by the continue, and only the last error is reported.
  for (const addrinfo* address = addresses.head; address != nullptr; address = address->ai_next) {
    FileDescriptor fd(
        ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol));
    if (fd.get() < 0) {
      lastError = errno;
      continue;
    }
    if (const int error = ConnectWithin(fd.get(), address->ai_addr, address->ai_addrlen, timeoutMs);
        error != 0) {
      lastError = error;
      continue;
    }
    // Requests are small and sent whole: no reason to hold them back.
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return std::make_unique<PosixSocket>(std::move(fd), peer);
  }
  if (lastError == ETIMEDOUT) {
    throw NetworkError("Cannot connect to " + peer + ": no answer within " + DurationText(timeoutMs));
  }
  throw NetworkError("Cannot connect to " + peer + ": " + Reason(lastError));
}

std::unique_ptr<Socket> PosixNetwork::ConnectSecure(const std::string& host, std::uint16_t port,
                                                    int timeoutMs) {
  return SecureOver(Connect(host, port, timeoutMs), host, port, timeoutMs);
}

std::unique_ptr<Socket> PosixNetwork::SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                                 std::uint16_t port, int timeoutMs) {
  // host is the server at the far end of the tunnel, and the certificate is checked against it,
  // whoever the tunnel itself is connected to.
  const std::string peer = HostAndPort(host, port);
  // The handshake reads too: each waits at most the limit, and all of them the handshake limit.
  return HandshakeWithin(
      std::move(tunnel), timeoutMs, handshakeLimitMs_, peer,
      [&](std::unique_ptr<Socket> limited) { return OpenSslConnect(std::move(limited), host, peer); });
}

}  // namespace updater
