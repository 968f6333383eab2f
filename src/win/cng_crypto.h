// CNG's own SHA-256, beside the port's choice of hash: the reference the faster one is checked against; and
// the system's random numbers.
#pragma once

#include <memory>

#include "bytes/crypto.h"

namespace updater {

// Throws Failure when CNG cannot provide the hash.
std::unique_ptr<Sha256> NewCngSha256();

// The system's preferred random number generator.
class CngRandom : public Random {
 public:
  std::uint32_t Below(std::uint32_t bound) override;
};

}  // namespace updater
