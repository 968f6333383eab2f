/*
 * Writes and reads the signature file of an update list, an algorithm line followed by a Base64
 * line of the DER signature, and judges a list by it. WithoutNeedRunWriteBack gives the list's
 * text without one particular line.
 */
#include "list_signature.h"

namespace updater {

std::string FormatListSignature(const P256Signature& signature) {
  return std::string(kSignatureAlgorithm) + "\r\n" + Base64Encode(SignatureToDer(signature)) + "\r\n";
}

std::optional<P256Signature> ParseListSignature(std::string_view file) {
  auto takeLine = [&file]() {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    // Without a line break the rest of the text is the line and nothing remains, so the last line
    // may lack its ending.
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  if (takeLine() != kSignatureAlgorithm) return std::nullopt;
  const auto der = Base64Decode(takeLine());
  // Anything after the second line makes the whole file invalid.
  if (!file.empty() || !der) return std::nullopt;
  return SignatureFromDer(*der);
}

ListTrust CheckListSignature(Crypto& crypto, const P256PublicKey& key, std::string_view list,
                             const std::optional<std::string>& signatureFile) {
  const auto signature = signatureFile ? ParseListSignature(*signatureFile) : std::nullopt;
  // An absent file and one that does not parse count alike; BadSignature is left for a readable
  // signature that fails to verify.
  if (!signature) return ListTrust::Unsigned;
  return crypto.VerifyP256(key, list, *signature) ? ListTrust::Signed : ListTrust::BadSignature;
}

std::optional<std::string> WithoutNeedRunWriteBack(std::string_view list) {
  constexpr std::string_view kLine = "NeedRun=0\r\n";
  const std::size_t section = list.find("[RunData]");
  if (section == std::string_view::npos) return std::nullopt;
  const std::size_t sectionEnd = list.find("\n[", section);
  for (std::size_t at = list.find(kLine, section); at != std::string_view::npos && at < sectionEnd;
       at = list.find(kLine, at + 1)) {
    // Only a whole line counts: in "XNeedRun=0" the match follows an X, so the search moves on.
    // The first whole line is cut out with its line break.
    if (at > 0 && list[at - 1] == '\n')
      return std::string(list.substr(0, at)) + std::string(list.substr(at + kLine.size()));
  }
  return std::nullopt;
}

}  // namespace updater
