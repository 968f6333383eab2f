/*
 * Opens TCP connections over Winsock and, when asked, wraps them in TLS. Connect resolves the
 * host, tries its addresses in turn through ConnectWithin and hands the first connected handle to
 * a WinsockSocket, which owns it from then on. ConnectSecure passes that socket to SecureOver,
 * which also takes a proxy's tunnel and runs the Schannel handshake under time limits. The sockets
 * need Winsock running but do not keep it so: drop them before the WinsockNetwork that made them.
 */
#include "winsock_network.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <string>

#include "base/catalogue.h"
#include "base/errors.h"
#include "net/time_limited_socket.h"
#include "net/url.h"
#include "schannel_stream.h"
#include "wide_text.h"

namespace updater::win {

namespace {

// The system's text for a Winsock error, with its number.
std::string Reason(int error) {
  return SystemErrorMessage(static_cast<DWORD>(error)) + " (" + std::to_string(error) + ")";
}

class UniqueSocket {
 public:
  explicit UniqueSocket(SOCKET socket = INVALID_SOCKET) : socket_(socket) {}
  ~UniqueSocket() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  }
  // The source gives up its handle, so closesocket runs once for it.
  UniqueSocket(UniqueSocket&& other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }
  UniqueSocket& operator=(UniqueSocket&&) = delete;
  UniqueSocket(const UniqueSocket&) = delete;
  UniqueSocket& operator=(const UniqueSocket&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

struct AddressList {
  ADDRINFOW* head = nullptr;
  ~AddressList() {
    if (head != nullptr) ::FreeAddrInfoW(head);
  }
};

class WinsockSocket : public Socket {
 public:
  WinsockSocket(UniqueSocket socket, std::string peer) : socket_(std::move(socket)), peer_(std::move(peer)) {}

  // Returns 0 when the peer has ended its sending. recv takes an int, so a larger size is cut to
  // INT_MAX, and callers must expect fewer bytes than they asked for.
  std::size_t Receive(char* data, std::size_t size) override {
    const int received =
        ::recv(socket_.get(), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
    if (received == SOCKET_ERROR) Fail(TextId::CannotReceive);
    return static_cast<std::size_t>(received);
  }

  void SendAll(const char* data, std::size_t size) override {
    // send may take only a part: when 600 of 1000 bytes are accepted, the next round sends the
    // other 400 from where it stopped.
    while (size > 0) {
      const int sent = ::send(socket_.get(), data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
      if (sent == SOCKET_ERROR) Fail(TextId::CannotSend);
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
  }

  bool WaitReadable(int timeoutMs) override {
    WSAPOLLFD entry{socket_.get(), POLLRDNORM, 0};
    const int ready = ::WSAPoll(&entry, 1, timeoutMs);
    if (ready == SOCKET_ERROR) Fail(TextId::CannotWaitFor);
    // 0 means the time ran out. A closed or failed connection counts as ready too, and the next
    // Receive reports it.
    return ready > 0;
  }

 private:
  // Call it directly after the failing call: another Winsock call in between could replace the
  // thread's last error.
  [[noreturn]] void Fail(TextId what) const {
    throw NetworkError(updater::Reason(what, {peer_, Reason(::WSAGetLastError())}));
  }

  UniqueSocket socket_;
  std::string peer_;
};

// FIONBIO as the signed command ioctlsocket takes.
const long kNonBlockingCommand = static_cast<long>(FIONBIO);

// Connects the socket, waiting at most timeoutMs (0: no limit); 0 on success, else the Winsock error
// (WSAETIMEDOUT when nothing answered in time).
int ConnectWithin(SOCKET socket, const sockaddr* address, int length, int timeoutMs) {
  if (timeoutMs <= 0) return ::connect(socket, address, length) == SOCKET_ERROR ? ::WSAGetLastError() : 0;
  // In non-blocking mode connect returns at once, which leaves the waiting to select and its
  // limit.
  u_long nonBlocking = 1;
  if (::ioctlsocket(socket, kNonBlockingCommand, &nonBlocking) == SOCKET_ERROR) return ::WSAGetLastError();
  if (::connect(socket, address, length) == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    if (error != WSAEWOULDBLOCK) return error;
    // select rather than WSAPoll: older systems' WSAPoll never reports a refused connection.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    // 2500 ms becomes 2 seconds and 500000 microseconds.
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) return ::WSAGetLastError();
    if (ready == 0) return WSAETIMEDOUT;
    // A failed attempt shows in this set, a finished one in the writable set; SO_ERROR holds the
    // cause.
    if (FD_ISSET(socket, &failed)) {
      int socketError = 0;
      int size = sizeof socketError;
      if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&socketError), &size) ==
          SOCKET_ERROR)
        return ::WSAGetLastError();
      // 0 would mean success to the caller, so a failure without a recorded cause is returned as
      // refused.
      return socketError != 0 ? socketError : WSAECONNREFUSED;
    }
  }
  // Reads and writes block again; their waits are the client's.
  u_long blocking = 0;
  if (::ioctlsocket(socket, kNonBlockingCommand, &blocking) == SOCKET_ERROR) return ::WSAGetLastError();
  return 0;
}

}  // namespace

struct WinsockNetwork::Startup {
  Startup() {
    WSADATA data;
    // When this throws, the destructor does not run, so WSACleanup is paired only with a
    // successful start.
    if (const int error = ::WSAStartup(MAKEWORD(2, 2), &data); error != 0) {
      throw NetworkError(updater::Reason(TextId::CannotStartWinsock, {Reason(error)}));
    }
  }
  ~Startup() { ::WSACleanup(); }
  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;
};

WinsockNetwork::WinsockNetwork(int handshakeLimitMs)
    : startup_(std::make_unique<Startup>()), handshakeLimitMs_(handshakeLimitMs) {}

// Defined here because unique_ptr needs the complete Startup to delete it.
WinsockNetwork::~WinsockNetwork() = default;

std::unique_ptr<Socket> WinsockNetwork::Connect(const std::string& host, std::uint16_t port, int timeoutMs) {
  const std::string portText = std::to_string(port);  // to_wstring would bring in the printf family
  const std::wstring service(portText.begin(), portText.end());
  const std::string peer = HostAndPort(host, port);
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // The service is the port in digits, so no service name is looked up.
  hints.ai_flags = AI_NUMERICSERV;
  AddressList addresses;
  if (const int error = ::GetAddrInfoW(GbkToWide(host).c_str(), service.c_str(), &hints, &addresses.head);
      error != 0) {
    throw NetworkError(updater::Reason(TextId::CannotFindHost, {peer, Reason(error)}));
  }
  int lastError = 0;
  // Each address gets the full timeoutMs: three silent ones at 5000 ms can take 15 seconds. When
  // all fail, the last one's error is reported. A socket given up by continue closes itself.
  for (const ADDRINFOW* address = addresses.head; address != nullptr; address = address->ai_next) {
    // Not inheritable: a child process holding a copy would keep the connection open after this
    // process closes it.
    UniqueSocket socket(::WSASocketW(address->ai_family, address->ai_socktype, address->ai_protocol, nullptr,
                                     0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.get() == INVALID_SOCKET) {
      lastError = ::WSAGetLastError();
      continue;
    }
    if (const int error =
            ConnectWithin(socket.get(), address->ai_addr, static_cast<int>(address->ai_addrlen), timeoutMs);
        error != 0) {
      lastError = error;
      continue;
    }
    // Requests are small and sent whole: no reason to hold them back.
    const BOOL on = TRUE;
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return std::make_unique<WinsockSocket>(std::move(socket), peer);
  }
  if (lastError == WSAETIMEDOUT) {
    throw NetworkError(updater::Reason(TextId::ConnectTimedOut, {peer, DurationText(timeoutMs)}));
  }
  throw NetworkError(updater::Reason(TextId::CannotConnect, {peer, Reason(lastError)}));
}

std::unique_ptr<Socket> WinsockNetwork::ConnectSecure(const std::string& host, std::uint16_t port,
                                                      int timeoutMs) {
  // Without a proxy, the host connected to is also the origin whose name is checked. timeoutMs
  // serves twice, for connecting and then for each read of the handshake.
  return SecureOver(Connect(host, port, timeoutMs), host, port, timeoutMs);
}

std::unique_ptr<Socket> WinsockNetwork::SecureOver(std::unique_ptr<Socket> tunnel, const std::string& host,
                                                   std::uint16_t port, int timeoutMs) {
  const std::string peer = HostAndPort(host, port);
  // The handshake reads too: each waits at most the limit, and all of them the handshake limit.
  return HandshakeWithin(
      std::move(tunnel), timeoutMs, handshakeLimitMs_, peer,
      [&](std::unique_ptr<Socket> limited) { return SchannelConnect(std::move(limited), host, peer); });
}

}  // namespace updater::win
