// SHA-256 on the x86 CPU's SHA extensions: the CPU check, the padding and the compression of whole blocks.
#include "sha256_extensions.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define UPDATER_SHA_EXTENSIONS 1
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#endif

namespace updater {

#ifdef UPDATER_SHA_EXTENSIONS
namespace {

constexpr std::size_t kBlock = 64;

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

bool CpuHasShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return sha && ssse3 && sse41;
}

// 32-bit Windows gives a thread only a 4-byte aligned stack: the function aligns its own for the spills.
#ifdef __i386__
#define UPDATER_ALIGNS_ITS_STACK __attribute__((force_align_arg_pointer))
#else
#define UPDATER_ALIGNS_ITS_STACK
#endif

// Only this function is built for the extensions, so the rest of the program keeps running on any x86.
// The registers hold the state as the instructions want it: one with A, B, E, F and one with C, D, G, H,
// the first letter in the highest lane.
__attribute__((target("sha,sse4.1,ssse3"))) UPDATER_ALIGNS_ITS_STACK void CompressBlocks(
    std::uint32_t* state, const std::uint8_t* data, std::size_t blocks) {
  // Reverses the bytes of each 32-bit word: the message is big-endian.
  const __m128i wordBytesSwapped = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

  const __m128i badc = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

  for (; blocks > 0; --blocks, data += kBlock) {
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    // The last four groups of four message words, oldest first.
    __m128i w0 = _mm_setzero_si128(), w1 = w0, w2 = w0, w3 = w0;
    for (int group = 0; group < 16; ++group) {
      __m128i words;
      if (group < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * group)),
                                 wordBytesSwapped);
      } else {
        // W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16], four at a time.
        const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
        words = _mm_sha256msg2_epu32(partial, w3);
      }
      w0 = w1;
      w1 = w2;
      w2 = w3;
      w3 = words;
      const __m128i withConstants =
          _mm_add_epi32(words, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * group)));
      // Two rounds each; every call leaves the new A, B, E, F and makes the old ones C, D, G, H.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, withConstants);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(withConstants, 0x0E));
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }

  const __m128i abef0 = _mm_shuffle_epi32(abef, 0x1B);  // F E B A -> A B E F, lowest lane first
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abef0, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abef0, 8));
}

class ShaExtensionsSha256 final : public Sha256 {
 public:
  void Update(const char* data, std::size_t size) override {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    total_ += size;
    if (pendingSize_ > 0) {
      const std::size_t taken = std::min(size, kBlock - pendingSize_);
      std::memcpy(pending_.data() + pendingSize_, bytes, taken);
      pendingSize_ += taken;
      bytes += taken;
      size -= taken;
      if (pendingSize_ < kBlock) return;
      CompressBlocks(state_.data(), pending_.data(), 1);
      pendingSize_ = 0;
    }
    const std::size_t whole = size / kBlock;
    if (whole > 0) CompressBlocks(state_.data(), bytes, whole);
    pendingSize_ = size % kBlock;
    std::memcpy(pending_.data(), bytes + whole * kBlock, pendingSize_);
  }

  Sha256Digest Finish() override {
    const std::uint64_t bits = total_ * 8;
    pending_[pendingSize_++] = 0x80;
    if (pendingSize_ > kBlock - 8) {
      std::memset(pending_.data() + pendingSize_, 0, kBlock - pendingSize_);
      CompressBlocks(state_.data(), pending_.data(), 1);
      pendingSize_ = 0;
    }
    std::memset(pending_.data() + pendingSize_, 0, kBlock - 8 - pendingSize_);
    for (std::size_t i = 0; i < 8; ++i) pending_[kBlock - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    CompressBlocks(state_.data(), pending_.data(), 1);

    Sha256Digest digest{};
    for (std::size_t i = 0; i < 32; ++i)
      digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (24 - 8 * (i % 4)));
    return digest;
  }

 private:
  std::array<std::uint32_t, 8> state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<std::uint8_t, kBlock> pending_{};
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;  // bytes; the length in bits is taken modulo 2^64, as the standard says
};

}  // namespace

std::unique_ptr<Sha256> NewSha256WithShaExtensions() {
  // Asked once: the hash is made per file, and CPUID is slow under a hypervisor.
  static const bool available = CpuHasShaExtensions();
  if (!available) return nullptr;
  return std::make_unique<ShaExtensionsSha256>();
}

#else

std::unique_ptr<Sha256> NewSha256WithShaExtensions() {
  return nullptr;
}

#endif

}  // namespace updater
