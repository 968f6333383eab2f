/*
 * Plays scripted connections over real loopback sockets. One thread accepts clients and gives each
 * connection that has a script a thread of its own, which works through the script's actions and
 * then lingers until the client leaves, a time limit passes or the server stops. The threads share
 * the recorded requests under a mutex, and an atomic flag that they check between short polls ends
 * them. Thin wrappers hide the differences between Winsock and POSIX sockets. A second type only
 * fills its own accept queue, so that later connects get no answer.
 */
#include "scripted_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace updater::testing {

namespace {

#ifdef _WIN32
using NativeSocket = SOCKET;
const NativeSocket kInvalid = INVALID_SOCKET;
void CloseNative(NativeSocket s) {
  ::closesocket(s);
}
// Positive once the socket is readable, which for a listener means a waiting connection; also
// positive on a hang-up or error, which the following receive then reports. Zero means the time
// ran out, negative that the poll itself failed.
int PollOne(NativeSocket s, int timeoutMs) {
  WSAPOLLFD entry{s, POLLRDNORM, 0};
  return ::WSAPoll(&entry, 1, timeoutMs);
}
int PollWritable(NativeSocket s, int timeoutMs) {
  WSAPOLLFD entry{s, POLLWRNORM, 0};
  return ::WSAPoll(&entry, 1, timeoutMs);
}
int SendSome(NativeSocket s, const char* data, std::size_t size) {
  return ::send(s, data, static_cast<int>(size), 0);
}
int ReceiveSome(NativeSocket s, char* data, std::size_t size) {
  return ::recv(s, data, static_cast<int>(size), 0);
}
void SetNonBlocking(NativeSocket s) {
  u_long on = 1;
  ::ioctlsocket(s, static_cast<long>(FIONBIO), &on);
}
#else
using NativeSocket = int;
const NativeSocket kInvalid = -1;
void CloseNative(NativeSocket s) {
  ::close(s);
}
int PollOne(NativeSocket s, int timeoutMs) {
  pollfd entry{s, POLLIN, 0};
  return ::poll(&entry, 1, timeoutMs);
}
int PollWritable(NativeSocket s, int timeoutMs) {
  pollfd entry{s, POLLOUT, 0};
  return ::poll(&entry, 1, timeoutMs);
}
int SendSome(NativeSocket s, const char* data, std::size_t size) {
  // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and by default end
  // the whole test process; with it the send just returns -1.
  return static_cast<int>(::send(s, data, size, MSG_NOSIGNAL));
}
int ReceiveSome(NativeSocket s, char* data, std::size_t size) {
  return static_cast<int>(::recv(s, data, size, 0));
}
void SetNonBlocking(NativeSocket s) {
  ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
}
#endif

// The header keeps sockets as std::intptr_t so that it needs no platform headers; this turns them
// back.
NativeSocket ToNative(std::intptr_t s) {
  return static_cast<NativeSocket>(s);
}

// Every wait of the server is bounded, so a faulty client fails its test instead of hanging it.
constexpr auto kRequestLimit = std::chrono::seconds(10);
constexpr auto kLingerLimit = std::chrono::seconds(10);
// Waits are cut into slices this long so that stop_ is noticed soon after it is set.
constexpr int kPollSliceMs = 20;

}  // namespace

namespace {

// Winsock must be started before the first socket call and needs one cleanup for each successful
// start, hence no copying. Elsewhere the struct is empty.
struct SocketsStarted {
#ifdef _WIN32
  SocketsStarted() {
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~SocketsStarted() {
    ::WSACleanup();
  }
  SocketsStarted(const SocketsStarted&) = delete;
  SocketsStarted& operator=(const SocketsStarted&) = delete;
#endif
};

}  // namespace

// platform_ is declared before the other members, so Winsock is started before the constructor
// creates a socket and is cleaned up only after the destructor's body has closed the listener.
struct ScriptedServer::Platform : SocketsStarted {};

ScriptedServer::ScriptedServer(std::vector<Script> scripts)
    : platform_(std::make_unique<Platform>()), scripts_(std::move(scripts)) {
  const NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == kInvalid) throw std::runtime_error("cannot create the test server's socket");
  listener_ = static_cast<std::intptr_t>(listener);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free one; getsockname below writes the chosen port back into
  // address.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // The destructor does not run when a constructor throws, so the listener is closed here by
    // hand.
    CloseNative(listener);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, because AcceptLoop reads listener_ and scripts_ as soon as it runs.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The accept thread is joined first: it is the one that adds to handlers_, so the vector no longer
// changes while its threads are joined. The listener is closed once nothing polls it any more.
ScriptedServer::~ScriptedServer() {
  stop_ = true;
  acceptThread_.join();
  for (std::thread& handler : handlers_) handler.join();
  CloseNative(ToNative(listener_));
}

std::string ScriptedServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::vector<std::string>> ScriptedServer::RequestsByConnection() const {
  std::lock_guard lock(mutex_);
  return byConnection_;
}

void ScriptedServer::Record(std::size_t connection, std::string request) {
  std::lock_guard lock(mutex_);
  // Connections may send in another order than they arrived: if connection 2 is first, the list
  // grows to 3, with empty entries for 0 and 1.
  if (byConnection_.size() <= connection) byConnection_.resize(connection + 1);
  byConnection_[connection].push_back(request);
  requests_.push_back(std::move(request));
}

void ScriptedServer::AcceptLoop() {
  const NativeSocket listener = ToNative(listener_);
  while (!stop_) {
    if (PollOne(listener, kPollSliceMs) <= 0) continue;
    const NativeSocket client = ::accept(listener, nullptr, nullptr);
    if (client == kInvalid) continue;
    // Counted before the check for a script, so surplus connections show up in Connections(). With
    // two scripts, the third client gets index 2 and is closed at once.
    const auto index = static_cast<std::size_t>(connections_++);
    if (index >= scripts_.size()) {
      CloseNative(client);
      continue;
    }
    handlers_.emplace_back([this, client, index] { Play(static_cast<std::intptr_t>(client), index); });
  }
}

void ScriptedServer::Play(std::intptr_t clientHandle, std::size_t index) {
  const NativeSocket client = ToNative(clientHandle);
  std::string pending;  // received but not yet part of a recorded request
  char buffer[16384];
  bool open = true;

  for (const Action& action : scripts_[index]) {
    if (!open || stop_) break;
    switch (action.kind) {
      case Action::Kind::ReadRequest: {
        const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
        // Finds the start of the empty line that ends a head: for "GET / HTTP/1.1\r\n\r\n" end is
        // 14, and the 18 bytes up to end + 4 are recorded. Whatever follows stays in pending for
        // the next ReadRequest.
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
          if (stop_ || std::chrono::steady_clock::now() > deadline) {
            open = false;
            break;
          }
          if (PollOne(client, kPollSliceMs) <= 0) continue;
          const int received = ReceiveSome(client, buffer, sizeof buffer);
          if (received <= 0) {
            open = false;
            break;
          }
          pending.append(buffer, static_cast<std::size_t>(received));
        }
        if (!open) {
          // A head cut short by a close, the deadline or a stop is still recorded as far as it
          // came.
          if (!pending.empty()) Record(index, pending);
          break;
        }
        Record(index, pending.substr(0, end + 4));
        pending.erase(0, end + 4);
        break;
      }
      case Action::Kind::Send: {
        // In small pieces, each once the socket can take it: a client that stopped reading, or left, must
        // not hold the server in a send it never returns from (Wine does not wake one for a reset peer).
        const auto deadline = std::chrono::steady_clock::now() + kRequestLimit;
        const char* data = action.bytes.data();
        std::size_t left = action.bytes.size();
        while (left > 0) {
          if (stop_ || std::chrono::steady_clock::now() > deadline) {
            open = false;
            break;
          }
          if (PollWritable(client, kPollSliceMs) <= 0) continue;
          // A send may take less than offered, so data and left move by what was really sent.
          // 10000 bytes need at least three rounds, of 4096, 4096 and 1808.
          const int sent = SendSome(client, data, std::min<std::size_t>(left, 4096));
          if (sent <= 0) {
            open = false;
            break;
          }
          data += sent;
          left -= static_cast<std::size_t>(sent);
        }
        break;
      }
      case Action::Kind::Pause: {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(action.milliseconds);
        while (!stop_ && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        break;
      }
      case Action::Kind::Close:
        // Ends the script and skips the lingering below, so the socket is closed straight away.
        open = false;
        break;
    }
  }

  // Keep the connection as long as the client does; what it sends now is recorded too.
  const auto deadline = std::chrono::steady_clock::now() + kLingerLimit;
  while (open && !stop_ && std::chrono::steady_clock::now() < deadline) {
    if (PollOne(client, kPollSliceMs) <= 0) continue;
    const int received = ReceiveSome(client, buffer, sizeof buffer);
    if (received <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(received));
    for (std::size_t end; (end = pending.find("\r\n\r\n")) != std::string::npos;) {
      Record(index, pending.substr(0, end + 4));
      pending.erase(0, end + 4);
    }
  }
  // Records an unfinished rest once the lingering ends. After a failed ReadRequest open is false,
  // so the part recorded there is not recorded twice.
  if (open && !pending.empty()) Record(index, pending);
  CloseNative(client);
}

struct SilentListener::Platform : SocketsStarted {};

// Listens with the smallest backlog and never calls accept, so connections stay in the queue.
// After getsockname, address holds the real port, which the fillers then connect to.
SilentListener::SilentListener() : platform_(std::make_unique<Platform>()) {
  const NativeSocket listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener == kInvalid) throw std::runtime_error("cannot create the test listener's socket");
  sockets_.push_back(static_cast<std::intptr_t>(listener));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 0) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // More than the smallest queue holds; the connects that find it full stay unanswered.
  for (int i = 0; i < 3; ++i) {
    const NativeSocket filler = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (filler == kInvalid) continue;
    sockets_.push_back(static_cast<std::intptr_t>(filler));
    // A blocking connect would wait here once the queue is full; a non-blocking one returns at
    // once and leaves the attempt pending.
    SetNonBlocking(filler);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // Gives the fillers time to take their places in the queue before a test connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

// Closing the fillers only here keeps the queue occupied for the object's whole life.
SilentListener::~SilentListener() {
  for (const std::intptr_t s : sockets_) CloseNative(ToNative(s));
}

}  // namespace updater::testing
