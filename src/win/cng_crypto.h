// CNG's own SHA-256, beside the port's choice of hash: the reference the faster one is checked against.
#pragma once

#include <memory>

#include "bytes/crypto.h"

namespace updater {

// Throws Failure when CNG cannot provide the hash.
std::unique_ptr<Sha256> NewCngSha256();

}  // namespace updater
