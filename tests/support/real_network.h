// The platform's own Network, for tests that talk to a scripted server over real sockets: Winsock (with
// Schannel) on Windows, POSIX sockets (with OpenSSL) elsewhere.
#pragma once

#ifdef _WIN32
#include "winsock_network.h"
#else
#include "posix_network.h"
#endif

namespace updater::testing {

#ifdef _WIN32
using RealNetwork = win::WinsockNetwork;
#else
using RealNetwork = PosixNetwork;
#endif

}  // namespace updater::testing
