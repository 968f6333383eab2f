/*
 * Converts digests, keys and signatures between their text or DER forms and fixed-size arrays. The
 * parsers are strict: input of the wrong length, with a foreign character or with bytes left over
 * gives nullopt rather than a partial result. A PEM key passes through Base64Decode and is then
 * compared with the fixed P-256 prefix, while a DER signature is read as two integers by one
 * helper that moves a shared position forward. No state is kept between calls.
 */
#include "bytes/crypto.h"

#include <algorithm>

namespace updater {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The DER encoding of a P-256 SubjectPublicKeyInfo up to the uncompressed point's 0x04: SEQUENCE, the
// algorithm (id-ecPublicKey, prime256v1) and the BIT STRING's header.
// Reads one DER INTEGER at pos into 32 big-endian bytes.
bool ReadDerInteger(std::string_view der, std::size_t& pos, std::uint8_t* out) {
  if (pos + 2 > der.size() || static_cast<std::uint8_t>(der[pos]) != 0x02) return false;
  const std::size_t length = static_cast<std::uint8_t>(der[pos + 1]);
  pos += 2;
  // At most 33 bytes: 32 of value and a leading zero that keeps the number positive. The limit
  // also refuses DER's long length form, whose first byte is 0x80 or more.
  if (length == 0 || length > 33 || pos + length > der.size()) return false;
  std::string_view value = der.substr(pos, length);
  pos += length;
  if (static_cast<std::uint8_t>(value[0]) & 0x80) return false;  // negative
  // A leading zero is allowed only where the next byte has its high bit set: 00 80 passes, 00 7F
  // is refused, so each value has one encoding.
  if (value.size() > 1 && value[0] == 0 && !(static_cast<std::uint8_t>(value[1]) & 0x80)) return false;
  if (value[0] == 0 && value.size() > 1) value.remove_prefix(1);
  // Still 33 bytes here means that the first was not a zero, so the value does not fit.
  if (value.size() > 32) return false;
  std::fill(out, out + 32, std::uint8_t{0});
  // Right-aligned: a value of 31 bytes starts at out[1], and out[0] stays zero.
  for (std::size_t i = 0; i < value.size(); ++i)
    out[32 - value.size() + i] = static_cast<std::uint8_t>(value[i]);
  return true;
}

}  // namespace

Sha256Digest Sha256Of(Crypto& crypto, std::string_view data) {
  auto hash = crypto.NewSha256();
  hash->Update(data.data(), data.size());
  return hash->Finish();
}

std::string HexOf(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (const std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Sha256Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = HexValue(hex[2 * i]);
    const int low = HexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

std::string Base64Encode(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      group = (group << 8) | (j < n ? static_cast<std::uint8_t>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // n input bytes give n + 1 characters, the rest is padding: the single byte 0x4D makes the
      // group 0x4D0000, whose first two sextets are 19 and 16, hence "TQ==".
      text += j <= n ? kBase64Alphabet[(group >> (18 - 6 * j)) & 63] : '=';
    }
  }
  return text;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::size_t padding = 0;
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      int value = Base64Value(c);
      // Padding counts only as the third or fourth character of the last group. Once it has begun,
      // any other character is refused below, so "TQ=A" fails.
      if (c == '=' && last && j >= 2) {
        ++padding;
        value = 0;
      } else if (value < 0 || padding > 0) {
        return std::nullopt;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    // Each '=' takes one byte off the group's three: "TQ==" yields only 0x4D. Empty text never
    // enters the loop and decodes to an empty string, not to nullopt.
    for (std::size_t j = 0; j < 3 - padding; ++j) bytes += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
  }
  return bytes;
}

std::optional<P256Signature> SignatureFromDer(std::string_view der) {
  if (der.size() < 2 || static_cast<std::uint8_t>(der[0]) != 0x30) return std::nullopt;
  const std::size_t length = static_cast<std::uint8_t>(der[1]);
  // The one-byte length is enough, since two integers take at most 2 * (2 + 33) = 70 bytes. It
  // must cover the input exactly.
  if (length >= 0x80 || length + 2 != der.size()) return std::nullopt;
  P256Signature signature{};
  std::size_t pos = 2;
  if (!ReadDerInteger(der, pos, signature.data()) || !ReadDerInteger(der, pos, signature.data() + 32)) {
    return std::nullopt;
  }
  // Bytes inside the SEQUENCE after the second integer are refused too.
  if (pos != der.size()) return std::nullopt;
  return signature;
}

std::optional<P256PublicKey> PublicKeyFromPem(std::string_view pem) {
  constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
  constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
  const std::size_t begin = pem.find(kBegin);
  std::string_view body = pem;
  if (begin != std::string_view::npos) {
    const std::size_t end = pem.find(kEnd, begin);
    if (end == std::string_view::npos) return std::nullopt;
    body = pem.substr(begin + kBegin.size(), end - begin - kBegin.size());
  }
  std::string base64;
  for (const char c : body) {
    // Base64Decode refuses blanks, so the line breaks of a PEM body are dropped first.
    if (c != '\r' && c != '\n' && c != ' ' && c != '\t') base64 += c;
  }
  const auto der = Base64Decode(base64);
  // 27 bytes of prefix and 64 of point, 91 in all; this check comes first so that the loops below
  // stay inside der.
  if (!der || der->size() != sizeof(kP256SpkiPrefix) + 64) return std::nullopt;
  for (std::size_t i = 0; i < sizeof(kP256SpkiPrefix); ++i) {
    if (static_cast<std::uint8_t>((*der)[i]) != kP256SpkiPrefix[i]) return std::nullopt;
  }
  P256PublicKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>((*der)[sizeof(kP256SpkiPrefix) + i]);
  return key;
}

}  // namespace updater
