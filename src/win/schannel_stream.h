// TLS over a connected Socket with the system's own TLS (Schannel through SSPI).
#pragma once

#include <memory>
#include <string>

#include "base/ports.h"

namespace updater::win {

// Makes the connection secure: TLS 1.2 or newer, SNI, and the server's chain checked by the system's SSL
// policy against the machine's trusted roots and the host name. peer names the server in messages. Throws
// NetworkError with the plain reason when the handshake or the check fails.
std::unique_ptr<Socket> SchannelConnect(std::unique_ptr<Socket> inner, const std::string& host,
                                        const std::string& peer);

}  // namespace updater::win
