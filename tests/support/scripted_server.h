// An HTTP server for tests: on 127.0.0.1, a free port, each accepted connection plays its own script of exact
// bytes, pauses and closes, and every request is recorded byte for byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updater::testing {

struct Action {
  enum class Kind { ReadRequest, Send, Pause, Close };
  Kind kind;
  std::string bytes;
  int milliseconds = 0;
};

// Reads one request head (up to the empty line) and records it.
inline Action ReadRequest() {
  return {Action::Kind::ReadRequest, {}, 0};
}
inline Action Send(std::string bytes) {
  return {Action::Kind::Send, std::move(bytes), 0};
}
inline Action Pause(int milliseconds) {
  return {Action::Kind::Pause, {}, milliseconds};
}
inline Action Close() {
  return {Action::Kind::Close, {}, 0};
}

using Script = std::vector<Action>;

// The usual script: read the request, send the response, then keep the connection as the client leaves it.
inline Script Answer(std::string response) {
  return {ReadRequest(), Send(std::move(response))};
}

class ScriptedServer {
 public:
  // One script per connection, in the order the connections arrive; connections beyond them are accepted and
  // closed at once (they are still counted). A script that does not end in Close keeps its connection until
  // the client closes it or the server is destroyed; bytes that arrive then are recorded as a request.
  explicit ScriptedServer(std::vector<Script> scripts);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by the path.
  std::string Url(const std::string& path) const;

  std::vector<std::string> Requests() const;
  // The requests of each connection that has sent one, by connection.
  std::vector<std::vector<std::string>> RequestsByConnection() const;
  int Connections() const { return connections_.load(); }

 private:
  struct Platform;

  void AcceptLoop();
  void Play(std::intptr_t client, std::size_t index);
  void Record(std::size_t connection, std::string request);

  std::unique_ptr<Platform> platform_;
  std::vector<Script> scripts_;
  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::vector<std::string>> byConnection_;
  std::vector<std::thread> handlers_;  // only the accept thread adds to it
  std::thread acceptThread_;
};

// A listener on 127.0.0.1 that never accepts, its queue filled by its own connections: a connect to it gets
// no answer at all.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  struct Platform;
  std::unique_ptr<Platform> platform_;
  std::vector<std::intptr_t> sockets_;  // the listener, then the ones filling its queue
  std::uint16_t port_ = 0;
};

}  // namespace updater::testing
