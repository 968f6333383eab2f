// Owning handles of CNG's algorithm providers, hashes and keys, shared by the verifying and signing ports.
#pragma once

// clang-format off
#include "win32.h"  // ahead of bcrypt.h, which needs its types
#include <bcrypt.h>
// clang-format on

#include "unique_handle.h"

namespace updater::win {

struct AlgorithmTraits {
  using Handle = BCRYPT_ALG_HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::BCryptCloseAlgorithmProvider(handle, 0); }
};
struct HashTraits {
  using Handle = BCRYPT_HASH_HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::BCryptDestroyHash(handle); }
};
struct KeyTraits {
  using Handle = BCRYPT_KEY_HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::BCryptDestroyKey(handle); }
};
using CngAlgorithm = UniqueHandle<AlgorithmTraits>;
using CngHash = UniqueHandle<HashTraits>;
using CngKey = UniqueHandle<KeyTraits>;

inline bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// The provider of the named algorithm; empty when the system has none.
inline CngAlgorithm OpenAlgorithm(const wchar_t* name) {
  BCRYPT_ALG_HANDLE handle = nullptr;
  if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, name, nullptr, 0))) return {};
  return CngAlgorithm(handle);
}

}  // namespace updater::win
