// The signing port and the key files: natively over OpenSSL, under Wine over CNG. The fixtures are a test key
// written by the openssl command line (genpkey, then `openssl ec` and `pkey -pubout` of it); it signs nothing
// of the product.
#include "bytes/signing.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

const char kPkcs8[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgVSKGT0wSb9yGJ2FR\n"
    "9hkUc5OgfYqvChwa9WJAXHkm7nShRANCAARuu9v45YH0XSczT0p4DNLgCnL1PoEs\n"
    "n2v2VuxbB5AWDWEjU1Qy/DaMADCUZ3z+Q+d1pId3fAa3RYpSn+GnU1KN\n"
    "-----END PRIVATE KEY-----\n";
const char kSec1[] =
    "-----BEGIN EC PRIVATE KEY-----\r\n"
    "MHcCAQEEIFUihk9MEm/chidhUfYZFHOToH2KrwocGvViQFx5Ju50oAoGCCqGSM49\r\n"
    "AwEHoUQDQgAEbrvb+OWB9F0nM09KeAzS4Apy9T6BLJ9r9lbsWweQFg1hI1NUMvw2\r\n"
    "jAAwlGd8/kPndaSHd3wGt0WKUp/hp1NSjQ==\r\n"
    "-----END EC PRIVATE KEY-----\r\n";
const char kPublic[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbrvb+OWB9F0nM09KeAzS4Apy9T6B\n"
    "LJ9r9lbsWweQFg1hI1NUMvw2jAAwlGd8/kPndaSHd3wGt0WKUp/hp1NSjQ==\n"
    "-----END PUBLIC KEY-----\n";

TEST(KeyFiles, ReadAndWrittenAsOpenSslDoes) {
  const auto key = PrivateKeyFromPem(kPkcs8);
  ASSERT_TRUE(key);
  EXPECT_EQ(PrivateKeyFromPem(kSec1), key);
  EXPECT_EQ(PrivateKeyToPem(*key), kPkcs8);
  EXPECT_EQ(PublicKeyToPem(key->publicKey), kPublic);
  EXPECT_EQ(PublicKeyFromPem(kPublic), key->publicKey);
}

TEST(KeyFiles, RefusesOtherKeys) {
  std::string otherCurve = kPkcs8;  // the curve OID's last byte 07 made 08
  otherCurve.replace(otherCurve.find("AwEHBG0w"), 8, "AwEIBG0w");
  std::string truncated = kPkcs8;
  truncated.erase(truncated.find("1KN\n"), 3);
  const std::string cases[] = {
      // P-384 (SEC 1)
      "-----BEGIN EC PRIVATE KEY-----\n"
      "MIGkAgEBBDD5rFmzkRmhzeerECBYLV6HCMBU6B+HXWveW5sORii3nMNB8SsV/8El\n"
      "cOFEJXu7I6KgBwYFK4EEACKhZANiAASW7EXAVX9ovNgrA9ziN7VEGeI588Q2gHNQ\n"
      "-----END EC PRIVATE KEY-----\n",
      // Ed25519 (PKCS#8)
      "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIBy+ULbJqcnAecZfUequfuEfPzWI10Y89PMpV7Akoqkc\n"
      "-----END PRIVATE KEY-----\n",
      otherCurve, truncated, kPublic, "", "-----BEGIN PRIVATE KEY-----\n!!!!\n-----END PRIVATE KEY-----\n",
      std::string(kPkcs8).substr(0, 100)};
  for (const std::string& pem : cases) EXPECT_FALSE(PrivateKeyFromPem(pem)) << pem;
}

TEST(Signing, NewKeysSignWhatTheVerifierTakes) {
  const auto signing = NewSystemSigning();
  const auto crypto = NewSystemCrypto();
  const P256PrivateKey made = signing->NewP256Key();
  const P256PrivateKey other = signing->NewP256Key();
  EXPECT_NE(made.secret, other.secret);
  EXPECT_EQ(PrivateKeyFromPem(PrivateKeyToPem(made)), made);

  const std::string list = "[RunData]\r\nNewVer=2.0\r\n";
  for (const P256PrivateKey& key : {made, *PrivateKeyFromPem(kPkcs8)}) {
    const P256Signature signature = signing->SignP256(key, list);
    EXPECT_TRUE(crypto->VerifyP256(key.publicKey, list, signature));
    EXPECT_FALSE(crypto->VerifyP256(key.publicKey, list + " ", signature));
    EXPECT_FALSE(crypto->VerifyP256(other.publicKey, list, signature));
  }
}

}  // namespace
}  // namespace updater
