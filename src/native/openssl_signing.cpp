// The signing port over OpenSSL's libcrypto.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "bytes/signing.h"
#include "openssl_handles.h"

namespace updater {
namespace {

// Unlike BN_free, BN_clear_free wipes the number before releasing it; here it holds a private key.
struct BignumFree {
  void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using Key = OpenSslKey;

class OpenSslSigning : public Signing {
 public:
  P256PrivateKey NewP256Key() override {
    const Key key(EVP_EC_gen("P-256"));
    if (!key) throw std::runtime_error("cannot make a P-256 key");
    // With a null pointer passed in, libcrypto allocates the number and leaves it to the caller,
    // so secretOwner takes it over before anything else can throw.
    BIGNUM* secret = nullptr;
    if (EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &secret) != 1) {
      throw std::runtime_error("cannot read the new key");
    }
    const std::unique_ptr<BIGNUM, BignumFree> secretOwner(secret);
    P256PrivateKey made;
    // An uncompressed P-256 point is the byte 0x04, then X and Y of 32 bytes each: 1 + 32 + 32 =
    // 65.
    unsigned char point[65];
    std::size_t pointLength = 0;
    // BN_bn2binpad fills up with zeros on the left, so a secret that needs only 31 bytes still
    // takes 32, the first being 0. It returns -1 when the number does not fit.
    if (BN_bn2binpad(secret, made.secret.data(), static_cast<int>(made.secret.size())) != 32 ||
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                        &pointLength) != 1 ||
        pointLength != sizeof point || point[0] != 0x04) {
      throw std::runtime_error("cannot read the new key");
    }
    // The public key is kept without the leading 0x04, which is why the copy starts at point + 1.
    std::copy_n(point + 1, made.publicKey.size(), made.publicKey.begin());
    return made;
  }

  P256Signature SignP256(const P256PrivateKey& privateKey, std::string_view message) override {
    const std::string der = PrivateKeyToDer(privateKey);
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.data());
    const Key key(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der.size())));
    if (!key) throw std::runtime_error("the private key is not a P-256 key");
    OpenSslMdContext context(EVP_MD_CTX_new());
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    std::size_t length = 0;
    // With no output buffer, EVP_DigestSign only reports the largest size the signature may have;
    // nothing is signed yet.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, bytes, message.size()) != 1) {
      throw std::runtime_error("cannot sign");
    }
    std::string signature(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                       message.size()) != 1) {
      throw std::runtime_error("cannot sign");
    }
    // A DER signature varies in length, because its two integers drop leading zeros and may gain a
    // sign byte. If 72 bytes were announced and 70 written, the second call set length to 70, and
    // the two spare bytes must go before the DER is parsed.
    signature.resize(length);
    const auto result = SignatureFromDer(signature);
    if (!result) throw std::runtime_error("the signature is not a P-256 one");
    return *result;
  }
};

}  // namespace

std::unique_ptr<Signing> NewSystemSigning() {
  return std::make_unique<OpenSslSigning>();
}

}  // namespace updater
