// The cryptography port over OpenSSL's libcrypto.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "bytes/crypto.h"
#include "openssl_handles.h"

namespace updater {
namespace {

using MdContext = OpenSslMdContext;
using Key = OpenSslKey;

// One object hashes one message: the constructor starts the digest, Update may run any number of
// times with pieces of any size, and Finish ends it. Nothing starts the context again after
// Finish, so the next message needs a new object from NewSha256.
class OpenSslSha256 : public Sha256 {
 public:
  OpenSslSha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  void Update(const char* data, std::size_t size) override {
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
  }
  Sha256Digest Finish() override {
    Sha256Digest digest{};
    unsigned int length = 0;
    // The length test ties the size of Sha256Digest to what libcrypto really wrote.
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 || length != digest.size()) {
      throw std::runtime_error("SHA-256 failed");
    }
    return digest;
  }

 private:
  MdContext context_;
};

class OpenSslCrypto : public Crypto {
 public:
  std::unique_ptr<Sha256> NewSha256() override { return std::make_unique<OpenSslSha256>(); }

  // False stands for a malformed key and a failed set-up as well as for a signature that does not
  // match; callers cannot tell them apart.
  bool VerifyP256(const P256PublicKey& publicKey, std::string_view message,
                  const P256Signature& signature) override {
    const std::string spki = PublicKeyToDer(publicKey);
    // d2i_PUBKEY moves the pointer it is given past what it parsed, so it gets a separate cursor
    // while spki keeps the bytes alive.
    const auto* cursor = reinterpret_cast<const unsigned char*>(spki.data());
    Key key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(spki.size())));
    if (!key) return false;  // not a point of the curve
    MdContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
      return false;
    }
    // libcrypto takes an ECDSA signature as DER, hence the conversion.
    const std::string der = SignatureToDer(signature);
    // The result is 1 for a match, 0 for a mismatch and possibly negative for an error, so it must
    // be compared with 1 and not used as a truth value.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  }
};

}  // namespace

std::unique_ptr<Crypto> NewSystemCrypto() {
  return std::make_unique<OpenSslCrypto>();
}

}  // namespace updater
