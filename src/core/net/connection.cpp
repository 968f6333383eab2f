/*
 * Decides for each GET whether the open socket can carry it, and makes a new one when it cannot.
 * OpenFor tests the kept socket against the chooser's routes and otherwise walks them in order,
 * while Reconnect goes straight by route_. Both end in ConnectBy, which notes where the new socket
 * leads for the next comparison. OpenFor comes first, since it allocates the buffer that tunnels
 * and readers use.
 */
#include "net/connection.h"

#include <algorithm>
#include <span>

#include "base/ascii.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "net/proxy_exchange.h"

namespace updater {

namespace {

// Large enough that a loopback transfer runs at memory speed; allocated once per client.
constexpr std::size_t kBufferSize = 256 * 1024;

// User and password count as well, so a connection made under one logon is not reused once the
// logon changes.
bool SameRoute(const ProxyRoute& a, const ProxyRoute& b) {
  if (!a.proxy || !b.proxy) return !a.proxy && !b.proxy;
  return EqualsIgnoringAsciiCase(a.proxy->host, b.proxy->host) && a.proxy->port == b.proxy->port &&
         a.proxy->user == b.proxy->user && a.proxy->password == b.proxy->password;
}

std::vector<ProxyRoute> RoutesFor(const ConnectionSettings& settings, const Url& url) {
  std::vector<ProxyRoute> routes;
  if (settings.proxyChooser != nullptr) routes = settings.proxyChooser->RoutesFor(url);
  if (routes.empty()) routes.push_back(ProxyRoute::Direct());
  return routes;
}

}  // namespace

bool KeptConnection::OpenFor(const Url& url) {
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(kBufferSize);
  const std::vector<ProxyRoute> routes = RoutesFor(settings_, url);
  if (CanReuse(url, routes)) return true;
  Connect(url, routes);
  return false;
}

void KeptConnection::Reconnect(const Url& url) {
  ConnectBy(url, route_);
}

ResponseReader KeptConnection::Reader(std::string peer, std::string target) {
  ResponseReader reader(*socket_, buffer_.get(), kBufferSize, std::move(peer), std::move(target));
  reader.SetStallLimit(settings_.noDataLimitMs);
  reader.SetHeadLimit(settings_.headLimitMs);
  return reader;
}

bool KeptConnection::CanReuse(const Url& url, const std::vector<ProxyRoute>& routes) {
  if (!socket_) return false;
  if (secure_ != url.Secure() || !EqualsIgnoringAsciiCase(host_, url.host) || port_ != url.port) return false;
  // The kept route may stand anywhere in the list: a connection made by the second route still
  // serves.
  if (std::none_of(routes.begin(), routes.end(),
                   [this](const ProxyRoute& route) { return SameRoute(route, route_); })) {
    return false;
  }
  try {
    // Anything readable on an idle connection is the server's close, or garbage.
    return !socket_->WaitReadable(0);
  } catch (const NetworkError&) {
    return false;
  }
}

void KeptConnection::Connect(const Url& url, const std::vector<ProxyRoute>& routes) {
  socket_.reset();
  for (std::size_t i = 0;; ++i) {
    try {
      ConnectBy(url, routes[i]);
      return;
    } catch (const ProxyUnreachable& error) {
      // With two routes, the first failure moves on and the second (i + 1 == 2) goes to the
      // caller. RoutesFor gives at least one route, so routes[i] stays in range.
      if (i + 1 == routes.size()) throw;
      Log(std::string(error.what()) + "; the next route is tried");
    }
  }
}

void KeptConnection::ConnectBy(const Url& url, const ProxyRoute& route) {
  // If the attempt below throws, socket_ stays null and CanReuse refuses it, whatever the old host
  // and route say.
  socket_.reset();
  if (!route.proxy) {
    socket_ = url.Secure() ? settings_.network.ConnectSecure(url.host, url.port, settings_.noDataLimitMs)
                           : settings_.network.Connect(url.host, url.port, settings_.noDataLimitMs);
  } else if (url.Secure()) {
    socket_ = OpenTunnel(settings_, *route.proxy, url, std::span<char>(buffer_.get(), kBufferSize));
  } else {
    socket_ = ConnectToProxy(settings_, *route.proxy);
  }
  secure_ = url.Secure();
  host_ = url.host;
  port_ = url.port;
  route_ = route;
}

}  // namespace updater
