// Key files of the publisher: the fixed DER layouts of a P-256 key and their PEM armour.
#include "bytes/signing.h"

#include <algorithm>

namespace updater {
namespace {

// PKCS#8 PrivateKeyInfo (id-ecPublicKey, prime256v1) holding an ECPrivateKey, up to the secret.
constexpr std::uint8_t kPkcs8Prefix[] = {0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06,
                                         0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                         0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07,
                                         0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20};
// After the secret in PKCS#8: the [1] public key, an uncompressed point.
constexpr std::uint8_t kPkcs8Middle[] = {0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};
// SEC 1 ECPrivateKey with its [0] curve (prime256v1) and [1] public key.
constexpr std::uint8_t kSec1Prefix[] = {0x30, 0x77, 0x02, 0x01, 0x01, 0x04, 0x20};
constexpr std::uint8_t kSec1Middle[] = {0xa0, 0x0a, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                        0x03, 0x01, 0x07, 0xa1, 0x44, 0x03, 0x42, 0x00, 0x04};

template <std::size_t N>
std::string_view Bytes(const std::uint8_t (&bytes)[N]) {
  return {reinterpret_cast<const char*>(bytes), N};
}

std::string_view Bytes(const std::array<std::uint8_t, 32>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string_view Bytes(const P256PublicKey& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string Armour(std::string_view der, std::string_view label) {
  const std::string base64 = Base64Encode(der);
  std::string pem = "-----BEGIN " + std::string(label) + "-----\n";
  for (std::size_t i = 0; i < base64.size(); i += 64) pem += base64.substr(i, 64) + '\n';
  return pem + "-----END " + std::string(label) + "-----\n";
}

// The DER inside "-----BEGIN label-----" ... "-----END label-----"; nothing when absent or not base64.
std::optional<std::string> Unarmour(std::string_view pem, std::string_view label) {
  const std::string begin = "-----BEGIN " + std::string(label) + "-----";
  const std::string end = "-----END " + std::string(label) + "-----";
  const std::size_t first = pem.find(begin);
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t last = pem.find(end, first);
  if (last == std::string_view::npos) return std::nullopt;
  std::string base64;
  for (const char c : pem.substr(first + begin.size(), last - first - begin.size())) {
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') base64 += c;
  }
  return Base64Decode(base64);
}

// The key laid out as prefix, secret, middle, public point; nothing when der is not exactly that.
std::optional<P256PrivateKey> ReadLayout(std::string_view der, std::string_view prefix,
                                         std::string_view middle) {
  P256PrivateKey key;
  if (der.size() != prefix.size() + key.secret.size() + middle.size() + key.publicKey.size())
    return std::nullopt;
  if (der.substr(0, prefix.size()) != prefix) return std::nullopt;
  der.remove_prefix(prefix.size());
  std::copy_n(der.begin(), key.secret.size(), key.secret.begin());
  der.remove_prefix(key.secret.size());
  if (der.substr(0, middle.size()) != middle) return std::nullopt;
  der.remove_prefix(middle.size());
  std::copy_n(der.begin(), key.publicKey.size(), key.publicKey.begin());
  return key;
}

}  // namespace

std::string PrivateKeyToDer(const P256PrivateKey& key) {
  std::string der(Bytes(kPkcs8Prefix));
  der += Bytes(key.secret);
  der += Bytes(kPkcs8Middle);
  der += Bytes(key.publicKey);
  return der;
}

std::string PrivateKeyToPem(const P256PrivateKey& key) {
  return Armour(PrivateKeyToDer(key), "PRIVATE KEY");
}

std::optional<P256PrivateKey> PrivateKeyFromPem(std::string_view pem) {
  if (const auto der = Unarmour(pem, "PRIVATE KEY")) {
    return ReadLayout(*der, Bytes(kPkcs8Prefix), Bytes(kPkcs8Middle));
  }
  if (const auto der = Unarmour(pem, "EC PRIVATE KEY")) {
    return ReadLayout(*der, Bytes(kSec1Prefix), Bytes(kSec1Middle));
  }
  return std::nullopt;
}

std::string PublicKeyToPem(const P256PublicKey& key) {
  return Armour(PublicKeyToDer(key), "PUBLIC KEY");
}

}  // namespace updater
