// The detached signature of the update list, served at the list's address with ".sig" appended:
//
//   ECDSA-P256-SHA256
//   MEUCIQ...base64 of the DER signature...==
//
// Two lines (CRLF or LF; a final line end is optional): the algorithm's name, then the base64 of the DER
// ECDSA signature of the list file's exact bytes with SHA-256.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/crypto.h"

namespace updater {

inline constexpr char kSignatureAlgorithm[] = "ECDSA-P256-SHA256";

enum class ListTrust { Signed, Unsigned, BadSignature };

// What a built-in key may sign. Release keys sign lists; root keys, kept offline, sign lists too, and only
// their lists may raise the epoch or revoke release keys (release_state.h).
enum class KeyRole { Release, Root };

struct TrustedKey {
  P256PublicKey key{};
  KeyRole role = KeyRole::Release;
  Sha256Digest fingerprint{};  // KeyFingerprint(key)
};

// A key's fingerprint, as RevokeKeys names it: the SHA-256 of its DER SubjectPublicKeyInfo (the bytes the
// base64 of its PEM file holds), written as lower-case hex.
Sha256Digest KeyFingerprint(Crypto& crypto, const P256PublicKey& key);

struct SignatureCheck {
  ListTrust trust = ListTrust::Unsigned;
  std::optional<TrustedKey> signer;  // the key it verified under, when Signed
};

std::string FormatListSignature(const P256Signature& signature);
// The signature of a .sig file; nothing when the file is not one.
std::optional<P256Signature> ParseListSignature(std::string_view file);

// Signed when the signature verifies under any one of the keys (the first that does is the signer: a
// publisher may keep a second key, offline, for the day the first must be replaced). Unsigned when there is
// no well-formed signature file, BadSignature when its signature verifies under none (the list altered, or
// signed with another key).
SignatureCheck CheckListSignature(Crypto& crypto, const std::vector<TrustedKey>& keys, std::string_view list,
                                  const std::optional<std::string>& signatureFile);

}  // namespace updater
