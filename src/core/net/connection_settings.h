// How the HTTP client's connections are made: the network, the waits, and the proxies' choice and logon.
// The kept connection and the CONNECT exchange both work by them.
#pragma once

#include <algorithm>

#include "base/bounds.h"
#include "base/ports.h"
#include "net/proxy.h"

namespace updater {

struct ConnectionSettings {
  explicit ConnectionSettings(Network& net) : network(net) {}

  Network& network;
  // How long a connection may deliver nothing, connecting included.
  int noDataLimitMs = kNoDataLimitMs;
  // How long a response's head may take in all.
  int headLimitMs = kHeadLimitMs;
  // How long an error body may stall before the wait is given up.
  int errorBodyStallLimitMs = 2000;
  // None: every request goes direct.
  ProxyChooser* proxyChooser = nullptr;
  // None: a proxy gets only Basic, from the setting.
  ProxyLogon* proxyLogon = nullptr;

  // An error body is never waited for longer than any other data.
  int ErrorBodyStallMs() const { return std::min(errorBodyStallLimitMs, noDataLimitMs); }
};

}  // namespace updater
