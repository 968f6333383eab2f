// Owning pointers of libcrypto's keys and digest contexts, shared by the verifying and signing ports.
#pragma once

#include <openssl/evp.h>

#include <memory>

namespace updater {

struct OpenSslKeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct OpenSslMdContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using OpenSslKey = std::unique_ptr<EVP_PKEY, OpenSslKeyFree>;
using OpenSslMdContext = std::unique_ptr<EVP_MD_CTX, OpenSslMdContextFree>;

}  // namespace updater
