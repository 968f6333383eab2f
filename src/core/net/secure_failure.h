// The plain words for what went wrong in making a connection secure, shared by every secure transport so that
// the user reads the same message whichever system's TLS found the fault.
#pragma once

#include <string>

#include "base/catalogue.h"

namespace updater {

enum class SecureFailure {
  UntrustedIssuer,  // the chain does not end at a trusted root (self-signed included)
  NameMismatch,     // the certificate is for another name
  Expired,          // outside its validity period
  Revoked,          // its authority has revoked it
  OldProtocol,      // the server offers nothing newer than TLS 1.1
  ClosedInHandshake,
};

inline std::string SecureFailureMessage(const std::string& peer, SecureFailure failure) {
  TextId reason = TextId::TlsClosed;
  switch (failure) {
    case SecureFailure::UntrustedIssuer:
      reason = TextId::TlsUntrusted;
      break;
    case SecureFailure::NameMismatch:
      reason = TextId::TlsNameMismatch;
      break;
    case SecureFailure::Expired:
      reason = TextId::TlsExpired;
      break;
    case SecureFailure::Revoked:
      reason = TextId::TlsRevoked;
      break;
    case SecureFailure::OldProtocol:
      reason = TextId::TlsOldProtocol;
      break;
    case SecureFailure::ClosedInHandshake:
      break;
  }
  return Reason(TextId::SecureConnect, {peer, Reason(reason)});
}

// Any other failure of the handshake, with the transport's own words.
inline std::string SecureHandshakeFailureMessage(const std::string& peer, const std::string& detail) {
  return Reason(TextId::SecureConnect, {peer, Reason(TextId::TlsHandshakeFailed, {detail})});
}

}  // namespace updater
