// TLS over a connected Socket with OpenSSL, for the native tools and tests.
#pragma once

#include <memory>
#include <string>

#include "base/ports.h"

namespace updater {

// Makes the connection secure: TLS 1.2 or newer, SNI, the chain checked against the system's trust store and
// the certificate checked against host (a name or an IP literal). peer names the server in messages.
// Throws NetworkError with the plain reason when the handshake fails.
std::unique_ptr<Socket> OpenSslConnect(std::unique_ptr<Socket> inner, const std::string& host,
                                       const std::string& peer);

}  // namespace updater
