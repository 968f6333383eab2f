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

std::string FormatListSignature(const P256Signature& signature);
// The signature of a .sig file; nothing when the file is not one.
std::optional<P256Signature> ParseListSignature(std::string_view file);

// Signed when the signature verifies under any one of the keys (a publisher may keep a second key, offline,
// for the day the first must be replaced). Unsigned when there is no well-formed signature file, BadSignature
// when its signature verifies under none (the list altered, or signed with another key).
ListTrust CheckListSignature(Crypto& crypto, const std::vector<P256PublicKey>& keys, std::string_view list,
                             const std::optional<std::string>& signatureFile);

}  // namespace updater
