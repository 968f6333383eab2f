// The cryptography port over the system's CNG (bcrypt.dll).
#include "cng_crypto.h"

#include <cstring>
#include <vector>

#include "base/errors.h"
#include "base/support_log.h"
#include "bytes/crypto.h"
#include "cng_handles.h"
#include "sha256_extensions.h"

namespace updater {
namespace {

using win::CngAlgorithm;
using win::CngHash;
using win::CngKey;
using win::OpenAlgorithm;
using win::Succeeded;

class CngSha256 : public Sha256 {
 public:
  CngSha256() : algorithm_(OpenAlgorithm(BCRYPT_SHA256_ALGORITHM)) {
    BCRYPT_HASH_HANDLE handle = nullptr;
    if (!algorithm_ || !Succeeded(::BCryptCreateHash(algorithm_.Get(), &handle, nullptr, 0, nullptr, 0, 0))) {
      throw Failure("SHA-256 is not available");
    }
    hash_.Reset(handle);
  }
  void Update(const char* data, std::size_t size) override {
    // BCryptHashData takes a 32-bit length.
    constexpr std::size_t kPiece = 1u << 30;
    while (size > 0) {
      const std::size_t piece = size < kPiece ? size : kPiece;
      auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data));
      if (!Succeeded(::BCryptHashData(hash_.Get(), bytes, static_cast<ULONG>(piece), 0))) {
        throw Failure("SHA-256 failed");
      }
      data += piece;
      size -= piece;
    }
  }
  Sha256Digest Finish() override {
    Sha256Digest digest{};
    if (!Succeeded(::BCryptFinishHash(hash_.Get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
      throw Failure("SHA-256 failed");
    }
    return digest;
  }

 private:
  CngAlgorithm algorithm_;
  CngHash hash_;
};

class CngCrypto : public Crypto {
 public:
  // Wine's CNG hashes in plain C, some six times slower, and older Windows' CNG has no path for these
  // instructions; the choice is made per hash without a line in the log, as a hash is made per file.
  std::unique_ptr<Sha256> NewSha256() override {
    if (auto withExtensions = NewSha256WithShaExtensions()) return withExtensions;
    return NewCngSha256();
  }

  bool VerifyP256(const P256PublicKey& publicKey, std::string_view message,
                  const P256Signature& signature) override {
    try {
      const auto algorithm = OpenAlgorithm(BCRYPT_ECDSA_P256_ALGORITHM);
      if (!algorithm) return false;
      std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + publicKey.size());
      BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
      std::memcpy(blob.data(), &header, sizeof(header));
      std::memcpy(blob.data() + sizeof(header), publicKey.data(), publicKey.size());
      BCRYPT_KEY_HANDLE handle = nullptr;
      if (!Succeeded(::BCryptImportKeyPair(algorithm.Get(), nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle,
                                           blob.data(), static_cast<ULONG>(blob.size()), 0))) {
        return false;  // not a point of the curve
      }
      const CngKey key(handle);
      Sha256Digest digest = Sha256Of(*this, message);
      P256Signature copy = signature;
      return Succeeded(::BCryptVerifySignature(key.Get(), nullptr, digest.data(),
                                               static_cast<ULONG>(digest.size()), copy.data(),
                                               static_cast<ULONG>(copy.size()), 0));
    } catch (...) {
      LogIgnored("checking a signature");  // a check that cannot be made does not verify
      return false;
    }
  }
};

}  // namespace

std::unique_ptr<Sha256> NewCngSha256() {
  return std::make_unique<CngSha256>();
}

std::uint32_t CngRandom::Below(std::uint32_t bound) {
  // Numbers at or above the last whole multiple of bound are drawn again, so that each result is as likely.
  const std::uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    std::uint32_t number = 0;
    if (!Succeeded(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&number), sizeof number,
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // Never seen; the clock still spreads machines apart.
      return (static_cast<std::uint32_t>(::GetTickCount64() * 2654435761u) ^ ::GetCurrentProcessId()) % bound;
    }
    if (number < limit) return number % bound;
  }
}

std::unique_ptr<Crypto> NewSystemCrypto() {
  return std::make_unique<CngCrypto>();
}

}  // namespace updater
