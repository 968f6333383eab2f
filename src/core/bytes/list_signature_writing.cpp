// The signature file as update-pack writes it. Kept apart from the reader so that Update.exe, which only
// checks signatures, does not carry the writer nor the DER writing it calls.
#include <string>

#include "bytes/list_signature.h"

namespace updater {

std::string FormatListSignature(const P256Signature& signature) {
  return std::string(kSignatureAlgorithm) + "\r\n" + Base64Encode(SignatureToDer(signature)) + "\r\n";
}

}  // namespace updater
