// The publisher's side of the cryptography port: making an ECDSA P-256 key pair and signing with it, and the
// PEM files that hold the keys. The updater itself only verifies (crypto.h); the tools that write lists sign.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/crypto.h"

namespace updater {

// A P-256 key pair: the secret scalar (32 bytes, big-endian) and its public point.
struct P256PrivateKey {
  std::array<std::uint8_t, 32> secret{};
  P256PublicKey publicKey{};
  bool operator==(const P256PrivateKey&) const = default;
};

class Signing {
 public:
  virtual ~Signing() = default;
  // A new key from the system's random source; throws Failure when none can be made.
  virtual P256PrivateKey NewP256Key() = 0;
  // The ECDSA signature of the SHA-256 of message; throws Failure when the key is refused.
  virtual P256Signature SignP256(const P256PrivateKey& key, std::string_view message) = 0;
};

// The platform's implementation (CNG, OpenSSL's libcrypto).
std::unique_ptr<Signing> NewSystemSigning();

// The private key file as OpenSSL writes it: PEM "PRIVATE KEY" (unencrypted PKCS#8), lines of 64, LF.
std::string PrivateKeyToPem(const P256PrivateKey& key);
// Reads that, or the "EC PRIVATE KEY" (SEC 1) of `openssl ecparam -genkey`; nothing for any other key, and
// for one that does not carry its public point.
std::optional<P256PrivateKey> PrivateKeyFromPem(std::string_view pem);
// The DER PKCS#8 of the key, for libraries that import it.
std::string PrivateKeyToDer(const P256PrivateKey& key);

// The public key file: PEM "PUBLIC KEY" (SubjectPublicKeyInfo), as OpenSSL writes it.
std::string PublicKeyToPem(const P256PublicKey& key);

}  // namespace updater
