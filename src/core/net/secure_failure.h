// The plain words for what went wrong in making a connection secure, shared by every secure transport so that
// the user reads the same message whichever system's TLS found the fault.
#pragma once

#include <string>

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
  std::string reason;
  switch (failure) {
    case SecureFailure::UntrustedIssuer:
      reason = "the server's certificate is not issued by a trusted authority";
      break;
    case SecureFailure::NameMismatch:
      reason = "the server's certificate is for another name";
      break;
    case SecureFailure::Expired:
      reason = "the server's certificate has expired or is not yet valid";
      break;
    case SecureFailure::Revoked:
      reason = "the server's certificate has been revoked by its authority";
      break;
    case SecureFailure::OldProtocol:
      reason = "the server offers only an old protocol (TLS 1.2 or newer is required)";
      break;
    case SecureFailure::ClosedInHandshake:
      reason = "the server closed the connection during the handshake";
      break;
  }
  return "Cannot make a secure connection to " + peer + ": " + reason;
}

// Any other failure of the handshake, with the transport's own words.
inline std::string SecureHandshakeFailureMessage(const std::string& peer, const std::string& detail) {
  return "Cannot make a secure connection to " + peer + ": the secure handshake failed (" + detail + ")";
}

}  // namespace updater
