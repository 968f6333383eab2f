// Reading and checking the detached signature of the update list.
#include "bytes/list_signature.h"

namespace updater {

std::optional<P256Signature> ParseListSignature(std::string_view file) {
  // Each call cuts one line off the front of file, so the order of the calls matters. Without a
  // '\n', end is npos: the line is all that remains and file becomes empty.
  auto takeLine = [&file]() {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  if (takeLine() != kSignatureAlgorithm) return std::nullopt;
  const auto der = Base64Decode(takeLine());
  // After two lines file must be used up: "name\r\nbase64\r\n" leaves nothing, while one more
  // blank line leaves "\r\n" and is refused.
  if (!file.empty() || !der) return std::nullopt;
  return SignatureFromDer(*der);
}

Sha256Digest KeyFingerprint(Crypto& crypto, const P256PublicKey& key) {
  return Sha256Of(crypto, PublicKeyToDer(key));
}

SignatureCheck CheckListSignature(Crypto& crypto, const std::vector<TrustedKey>& keys, std::string_view list,
                                  const std::optional<std::string>& signatureFile) {
  const auto signature = signatureFile ? ParseListSignature(*signatureFile) : std::nullopt;
  // The default result is Unsigned with no signer.
  if (!signature) return {};
  for (const TrustedKey& key : keys) {
    if (crypto.VerifyP256(key.key, list, *signature)) return {ListTrust::Signed, key};
  }
  // An empty keys list ends here too, as BadSignature.
  return {ListTrust::BadSignature, std::nullopt};
}

}  // namespace updater
