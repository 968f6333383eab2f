// The small cryptography port: SHA-256 computed piece by piece, and the check of an ECDSA P-256 signature
// with SHA-256. Each platform implements it with its own well-kept library (CNG, OpenSSL's libcrypto).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A P-256 public key as its two coordinates, X then Y, 32 bytes each, big-endian.
using P256PublicKey = std::array<std::uint8_t, 64>;

// A P-256 signature as r then s, 32 bytes each, big-endian.
using P256Signature = std::array<std::uint8_t, 64>;

class Sha256 {
 public:
  virtual ~Sha256() = default;
  virtual void Update(const char* data, std::size_t size) = 0;
  // The digest of everything given so far; the object is used up afterwards.
  virtual Sha256Digest Finish() = 0;
};

class Crypto {
 public:
  virtual ~Crypto() = default;
  // Throws Failure when the library cannot provide a hash.
  virtual std::unique_ptr<Sha256> NewSha256() = 0;
  // True only when signature is a valid signature of the SHA-256 of message under key. A key that is not a
  // point of the curve verifies nothing.
  virtual bool VerifyP256(const P256PublicKey& key, std::string_view message,
                          const P256Signature& signature) = 0;
};

// The platform's implementation.
std::unique_ptr<Crypto> NewSystemCrypto();

// One-shot digest of a whole text.
Sha256Digest Sha256Of(Crypto& crypto, std::string_view data);

std::string HexOf(const Sha256Digest& digest);                     // lower-case, 64 characters
std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex);  // either case; nothing else accepted

// Base64 (RFC 4648, with padding); decoding refuses anything else, blanks included.
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

// A DER ECDSA-Sig-Value (SEQUENCE of two INTEGERs) as r||s, and back. Nothing on malformed input or on a
// value wider than 32 bytes.
std::optional<P256Signature> SignatureFromDer(std::string_view der);
std::string SignatureToDer(const P256Signature& signature);

// The public key of a PEM "PUBLIC KEY" (SubjectPublicKeyInfo of an uncompressed P-256 point), or of the
// base64 of its DER. Nothing when it is anything else.
std::optional<P256PublicKey> PublicKeyFromPem(std::string_view pem);

// What a P-256 SubjectPublicKeyInfo holds before the uncompressed point's 64 bytes.
inline constexpr std::uint8_t kP256SpkiPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                                   0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                                   0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

// The DER SubjectPublicKeyInfo of a P-256 key.
std::string PublicKeyToDer(const P256PublicKey& key);

}  // namespace updater
