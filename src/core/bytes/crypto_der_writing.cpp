// The DER that OpenSSL takes and update-pack writes: an ECDSA signature and a P-256 public key. Apart from
// the readers so that Update.exe, whose CNG takes raw values, does not carry them.
#include <string>

#include "bytes/crypto.h"

namespace updater {
namespace {

std::string DerInteger(const std::uint8_t* value) {
  std::size_t start = 0;
  while (start < 31 && value[start] == 0) ++start;
  std::string body;
  if (value[start] & 0x80) body += '\0';
  body.append(reinterpret_cast<const char*>(value + start), 32 - start);
  return std::string{'\x02', static_cast<char>(body.size())} + body;
}

}  // namespace

std::string SignatureToDer(const P256Signature& signature) {
  const std::string body = DerInteger(signature.data()) + DerInteger(signature.data() + 32);
  return std::string{'\x30', static_cast<char>(body.size())} + body;
}

std::string PublicKeyToDer(const P256PublicKey& key) {
  std::string der(reinterpret_cast<const char*>(kP256SpkiPrefix), sizeof(kP256SpkiPrefix));
  der.append(reinterpret_cast<const char*>(key.data()), key.size());
  return der;
}

}  // namespace updater
