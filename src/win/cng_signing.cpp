// The signing port over the system's CNG (bcrypt.dll).
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "bytes/signing.h"
#include "cng_handles.h"

namespace updater {
namespace {

using win::CngAlgorithm;
using win::CngKey;
using win::OpenAlgorithm;
using win::Succeeded;

// The private blob: its header, X, Y and the secret, 32 bytes each.
constexpr std::size_t kBlobSize = sizeof(BCRYPT_ECCKEY_BLOB) + 3 * 32;

// Makes P-256 key pairs and signs messages with them. Both methods share the provider opened by
// the constructor, while a key handle lives for one call, so no private key stays in the object
// between calls.
class CngSigning : public Signing {
 public:
  CngSigning() : algorithm_(OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM)) {
    if (!algorithm_) throw std::runtime_error("ECDSA P-256 is not available");
  }

  P256PrivateKey NewP256Key() override {
    BCRYPT_KEY_HANDLE handle = nullptr;
    if (!Succeeded(::BCryptGenerateKeyPair(algorithm_.Get(), &handle, 256, 0))) {
      throw std::runtime_error("cannot make a P-256 key");
    }
    // Owned before it is finalized, so the throw below still destroys the key.
    const CngKey key(handle);
    std::vector<UCHAR> blob(kBlobSize);
    ULONG written = 0;
    // A generated pair must be finalized before it can be exported. The blob is 8 + 3 * 32 = 104
    // bytes, and another written count would mean the offsets used below do not hold.
    if (!Succeeded(::BCryptFinalizeKeyPair(key.Get(), 0)) ||
        !Succeeded(::BCryptExportKey(key.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB, blob.data(),
                                     static_cast<ULONG>(blob.size()), &written, 0)) ||
        written != blob.size()) {
      throw std::runtime_error("cannot read the new key");
    }
    P256PrivateKey made;
    // The public key comes straight after the header, and the secret begins where the public key
    // ends.
    const UCHAR* point = blob.data() + sizeof(BCRYPT_ECCKEY_BLOB);
    std::copy_n(point, made.publicKey.size(), made.publicKey.begin());
    std::copy_n(point + made.publicKey.size(), made.secret.size(), made.secret.begin());
    ::SecureZeroMemory(blob.data(), blob.size());
    return made;
  }

  // Puts the blob that NewP256Key took apart together again, imports it and signs the digest of
  // the message.
  P256Signature SignP256(const P256PrivateKey& privateKey, std::string_view message) override {
    std::vector<UCHAR> blob(kBlobSize);
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PRIVATE_P256_MAGIC, 32};
    std::memcpy(blob.data(), &header, sizeof header);
    UCHAR* point = blob.data() + sizeof header;
    std::copy(privateKey.publicKey.begin(), privateKey.publicKey.end(), point);
    std::copy(privateKey.secret.begin(), privateKey.secret.end(), point + privateKey.publicKey.size());
    BCRYPT_KEY_HANDLE handle = nullptr;
    // The status is kept and tested after the wipe, so the copy of the secret is cleared whether
    // or not the import succeeds.
    const NTSTATUS imported = ::BCryptImportKeyPair(algorithm_.Get(), nullptr, BCRYPT_ECCPRIVATE_BLOB,
                                                    &handle, blob.data(), static_cast<ULONG>(blob.size()), 0);
    ::SecureZeroMemory(blob.data(), blob.size());
    if (!Succeeded(imported)) throw std::runtime_error("the private key is not a P-256 key");
    const CngKey key(handle);
    // CNG signs a digest, not the message itself, so a verifier has to hash the same bytes with
    // SHA-256.
    Sha256Digest digest = Sha256Of(*crypto_, message);
    P256Signature signature{};
    ULONG written = 0;
    if (!Succeeded(::BCryptSignHash(key.Get(), nullptr, digest.data(), static_cast<ULONG>(digest.size()),
                                    signature.data(), static_cast<ULONG>(signature.size()), &written, 0)) ||
        written != signature.size()) {
      throw std::runtime_error("cannot sign");
    }
    return signature;
  }

 private:
  CngAlgorithm algorithm_;
  // Needed only for hashing the message.
  std::unique_ptr<Crypto> crypto_ = NewSystemCrypto();
};

}  // namespace

std::unique_ptr<Signing> NewSystemSigning() {
  return std::make_unique<CngSigning>();
}

}  // namespace updater
