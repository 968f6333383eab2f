// What the core does with the cryptography port (base/ports.h): one-shot digests, hex, base64, and the DER
// and PEM forms of P-256 keys and signatures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/ports.h"

namespace updater {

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
