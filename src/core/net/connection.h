// The HTTP client's one connection, kept from GET to GET while the answers allow it: where it goes (scheme,
// host, port, and the route: direct, through a proxy, or tunnelled through one) and the buffer its answers
// are read into.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ports.h"
#include "net/connection_settings.h"
#include "net/proxy.h"
#include "net/response_reader.h"
#include "net/url.h"

namespace updater {

class KeptConnection {
 public:
  // The settings outlive the connection; changes to them count from the next connection or answer on.
  explicit KeptConnection(const ConnectionSettings& settings) : settings_(settings) {}
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  // Ready for a GET of the URL. True when the kept connection serves: it went to the same place by one of the
  // chooser's routes and the server has not closed it meanwhile. Otherwise a new one is made by the first
  // route whose proxy can be reached (a tunnel for https through a proxy).
  bool OpenFor(const Url& url);
  // A new connection for the URL by the route the last one took: the server closed the kept one, or a proxy
  // closed the connection it asked for a logon on.
  void Reconnect(const Url& url);
  void Close() { socket_.reset(); }

  // The proxy of the connection's route; none when it goes direct.
  const std::optional<ProxyServer>& Proxy() const { return route_.proxy; }
  void Send(const std::string& request) { socket_->SendAll(request.data(), request.size()); }
  // A reader of the next answer that waits at most the no-data limit for each read and the head limit for
  // its head; peer ("host:port") and
  // target name the exchange in messages.
  ResponseReader Reader(std::string peer, std::string target);

 private:
  bool CanReuse(const Url& url, const std::vector<ProxyRoute>& routes);
  void Connect(const Url& url, const std::vector<ProxyRoute>& routes);
  void ConnectBy(const Url& url, const ProxyRoute& route);

  const ConnectionSettings& settings_;
  std::unique_ptr<Socket> socket_;
  bool secure_ = false;
  std::string host_;
  std::uint16_t port_ = 0;
  ProxyRoute route_;
  std::unique_ptr<char[]> buffer_;
};

// One GET's hold on the kept connection: the connection is closed when the GET ends, by an error too, unless
// its answer allowed keeping it.
class ConnectionHold {
 public:
  explicit ConnectionHold(KeptConnection& connection) : connection_(connection) {}
  ~ConnectionHold() {
    if (!keep_) connection_.Close();
  }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

  void KeepIf(bool allowed) { keep_ = allowed; }

 private:
  KeptConnection& connection_;
  bool keep_ = false;
};

}  // namespace updater
