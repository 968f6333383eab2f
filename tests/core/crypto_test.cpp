// The same vectors run against OpenSSL natively and against CNG under Wine. The key pairs and signatures
// below are test data made with the openssl command line (`openssl dgst -sha256 -sign`); they sign nothing
// of the product.
#include "bytes/crypto.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

// Test key A (openssl ecparam -name prime256v1 -genkey).
const char kKeyA[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAECKJ0Vvv2HCQkDlxcmThSV0+HcGam\n"
    "BkaM56bxE2Eqvg1of2MNM6aJL4WqDuQPrAyWRKXsqSmzcsFnvBljZZ2KNg==\n"
    "-----END PUBLIC KEY-----\n";
// Test key B, which signed none of the vectors.
const char kKeyB[] =
    "-----BEGIN PUBLIC KEY-----\r\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEy6Q/nMa4MhBQWycSnwPRD1XP4vo7\r\n"
    "guLcjtC2I99Q6oMX2pcHm26lyfFX/R2hpKWKccPZ4bpSBRZI+rDUw3yOTw==\r\n"
    "-----END PUBLIC KEY-----\r\n";

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return bytes;
}

struct SignedVector {
  const char* message;
  const char* derHex;  // as openssl wrote it
};

// Chosen for their DER shapes: both 32 bytes; r short (31 bytes) and s padded; both padded.
const SignedVector kSigned[] = {
    {"",
     "304402204526ebca1a1696c2470b4d4a838212ac3782c18b5faefa9ae059f1e8eea1f07c02202c5781cb16db06afd5099148840"
     "4c2c1"
     "160e1cdb8631db77b423165ece315255"},
    {"",
     "3045022000d2dc6b1db8b013a900acd7b3f56ac3f3fe41431a5edb346ecdb43b6d26781a0221008326bb929d59bfd30069693a5"
     "a8d3c"
     "422574478170406fc0087e407fcf0e92dd"},
    {"abc",
     "3046022100c2e3520f2aabd307b7f2e2cee07e0ce20f8c96c09adef3c907225facc69e1bb802210097573defbb61a4e9140808b"
     "05f"
     "e17b85adac2b0073e29691243e8bddb46dceb2"},
    {"[RunData]",
     "30450220196a2de080734a2c44ecacc4729e0ef275cf32b6e2f9d8112f3a1b3be65e8dd9022100b5dd7481e301dfdbe485bf"
     "60fcdd97d9accc203ba820c8d2f7ad97bd32a8a5ea"},
};

class CryptoTest : public ::testing::Test {
 protected:
  std::unique_ptr<Crypto> crypto = NewSystemCrypto();
  P256PublicKey keyA = PublicKeyFromPem(kKeyA).value();
  P256PublicKey keyB = PublicKeyFromPem(kKeyB).value();
};

TEST_F(CryptoTest, Sha256KnownAnswers) {
  EXPECT_EQ(HexOf(Sha256Of(*crypto, "")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(HexOf(Sha256Of(*crypto, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(HexOf(Sha256Of(*crypto, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // One million 'a' in uneven pieces: the digest must not depend on how the body arrived.
  auto hash = crypto->NewSha256();
  const std::string piece(997, 'a');
  std::size_t left = 1000000;
  while (left > 0) {
    const std::size_t n = std::min(left, piece.size());
    hash->Update(piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(HexOf(hash->Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST_F(CryptoTest, OpensslSignaturesVerifyAndNothingElseDoes) {
  for (const SignedVector& vector : kSigned) {
    SCOPED_TRACE(vector.derHex);
    const std::string der = FromHex(vector.derHex);
    const auto signature = SignatureFromDer(der);
    ASSERT_TRUE(signature);
    EXPECT_EQ(SignatureToDer(*signature), der);  // openssl writes minimal DER, and so do we
    EXPECT_TRUE(crypto->VerifyP256(keyA, vector.message, *signature));
    EXPECT_FALSE(crypto->VerifyP256(keyB, vector.message, *signature));
    EXPECT_FALSE(crypto->VerifyP256(keyA, std::string(vector.message) + " ", *signature));
    for (const std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
      P256Signature altered = *signature;
      altered[at] ^= 0x01;
      EXPECT_FALSE(crypto->VerifyP256(keyA, vector.message, altered)) << at;
    }
  }
}

TEST_F(CryptoTest, AKeyOffTheCurveVerifiesNothing) {
  P256PublicKey bent = keyA;
  bent[63] ^= 0x01;
  const auto signature = SignatureFromDer(FromHex(kSigned[0].derHex)).value();
  EXPECT_FALSE(crypto->VerifyP256(bent, "", signature));
  EXPECT_FALSE(crypto->VerifyP256(P256PublicKey{}, "", signature));
}

TEST(CryptoFormats, MalformedSignaturesAndKeysAreRefused) {
  const std::string good = FromHex(kSigned[0].derHex);
  const std::string cases[] = {
      "",
      good.substr(0, good.size() - 1),                          // cut short
      good + '\0',                                              // trailing byte
      "\x31" + good.substr(1),                                  // not a SEQUENCE
      FromHex("30060201ff020101"),                              // negative r
      FromHex("300702020001020101"),                            // r not minimal
      FromHex("3028022300" + std::string(68, '1') + "020101"),  // r wider than 32 bytes
      FromHex("30050200020101"),                                // r empty
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(SignatureFromDer(cases[i])) << i;
  EXPECT_FALSE(PublicKeyFromPem(""));
  EXPECT_FALSE(PublicKeyFromPem("-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n"));
  // An RSA key is not ours.
  EXPECT_FALSE(
      PublicKeyFromPem("-----BEGIN PUBLIC KEY-----\nMFwwDQYJKoZIhvcNAQEBBQADSwAwSAJBAMCA\n"
                       "-----END PUBLIC KEY-----\n"));
}

TEST(CryptoFormats, Base64AndHex) {
  const struct {
    const char* bytes;
    const char* text;
  } table[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
               {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& row : table) {
    EXPECT_EQ(Base64Encode(row.bytes), row.text);
    EXPECT_EQ(Base64Decode(row.text), std::optional<std::string>(row.bytes));
  }
  for (const char* bad : {"Zg=", "Zg==Zg==", "Z===", "Zm 9v", "Zm9v\n", "=Zm9"})
    EXPECT_FALSE(Base64Decode(bad)) << bad;

  const std::string hex = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  ASSERT_TRUE(ParseSha256Hex(hex));
  EXPECT_EQ(HexOf(*ParseSha256Hex(hex)), hex);
  EXPECT_EQ(ParseSha256Hex("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"),
            ParseSha256Hex(hex));
  EXPECT_FALSE(ParseSha256Hex(hex.substr(1)));
  EXPECT_FALSE(ParseSha256Hex(hex.substr(1) + "g"));
}

}  // namespace
}  // namespace updater
