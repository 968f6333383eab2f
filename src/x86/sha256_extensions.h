// SHA-256 on the x86 CPU's SHA extensions, for platforms whose own library has no such path.
#pragma once

#include <memory>

#include "bytes/crypto.h"

namespace updater {

// Nothing unless built for x86 by GCC or Clang and run on a CPU with the SHA extensions, SSSE3 and SSE4.1.
std::unique_ptr<Sha256> NewSha256WithShaExtensions();

}  // namespace updater
