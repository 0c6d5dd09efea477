/*
 * Checks CryptoContext and PublicKey against independent computations: an OpenSSL modular
 * exponentiation checks the signature format, and fixed vectors check the password digest and the
 * channel cipher. One suite-wide context is acquired and given a key pair once; tests that need a
 * second key, or no key, build their own contexts. Signing needs acquire and then createKeyPair,
 * while verifying and deriving channel keys need only acquire. A PublicKey imported from a blob
 * keeps that blob and goes on verifying after the context that imported it is gone.
 */
#include "secure/crypto.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvatel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads two hex digits per byte. A trailing odd digit is ignored, and a non-hex pair makes
// std::stoi throw.
Bytes fromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The bytes of a literal that may hold zero bytes, without its own terminator.
template <std::size_t N>
Bytes literal(const char (&text)[N]) {
  // N - 1 drops only the terminator, so zeros inside the literal, and between concatenated pieces,
  // stay in the bytes.
  return Bytes(text, text + N - 1);
}

// One acquired context with a key pair for the whole suite: key generation is
// the slow part.
class CryptoTest : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; a failed acquire reports whatever it left in missing.
  static void SetUpTestSuite() {
    context_ = new CryptoContext;
    std::string missing;
    ASSERT_TRUE(context_->acquire(missing)) << missing;
    ASSERT_EQ(context_->createKeyPair(), 0);
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  // Tests reach the shared context only through this const view, so no test can replace its key
  // pair.
  static const CryptoContext& crypto() { return *context_; }

  static Bytes sign(const Bytes& data) {
    // The buffer starts zero-filled, so a failed signData leaves an all-zero signature, which
    // verifies nothing, besides failing the return check.
    Bytes signature(kSignatureSize, 0);
    EXPECT_EQ(crypto().signData(data, std::span<std::uint8_t, kSignatureSize>(signature.data(), kSignatureSize)), 0);
    return signature;
  }

 private:
  static CryptoContext* context_;
};

CryptoContext* CryptoTest::context_ = nullptr;

TEST_F(CryptoTest, PublicKeyBlobHasTheWindowsLayout) {
  const Bytes& blob = crypto().publicKeyBlob();
  ASSERT_EQ(blob.size(), kPublicKeyBlobSize);
  // The blob is a 20-byte header followed by the 128-byte modulus, 148 bytes in all. The
  // malformed-key test alters the header fields at offsets 0, 1, 4, 8, 12 and 16 one at a time.
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 20), fromHex("0602000000a40000525341310004000001000100"));
  // The modulus is least significant byte first: a 1024-bit modulus is odd
  // and has its top bit in the last byte.
  EXPECT_EQ(blob[20] & 1, 1);
  EXPECT_EQ(blob.back() & 0x80, 0x80);
}

TEST_F(CryptoTest, EveryRunHasItsOwnKeyPair) {
  CryptoContext other;
  std::string missing;
  ASSERT_TRUE(other.acquire(missing));
  ASSERT_EQ(other.createKeyPair(), 0);
  EXPECT_NE(other.publicKeyBlob(), crypto().publicKeyBlob());
}

// An independent check of what the peers expect: raising the signature (read
// most significant byte first after reversing) to the public exponent must give
// the PKCS #1 v1.5 block 00 01 FF..FF 00 DigestInfo(MD5) digest.
TEST_F(CryptoTest, SignatureIsPkcs1Md5LeastSignificantByteFirst) {
  const Bytes data = literal("X000004711" "2#Main\0ann\0hello\0");
  const Bytes signature = sign(data);
  const Bytes& blob = crypto().publicKeyBlob();

  // BN_lebin2bn reads the modulus and the signature least significant byte first; BN_bn2binpad
  // then writes the result most significant first, padded to 128 bytes.
  std::unique_ptr<BIGNUM, decltype(&BN_free)> n(BN_lebin2bn(blob.data() + 20, 128, nullptr), BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> s(BN_lebin2bn(signature.data(), 128, nullptr), BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), BN_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> m(BN_new(), BN_free);
  std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> bn(BN_CTX_new(), BN_CTX_free);
  BN_set_word(e.get(), 65537);
  ASSERT_EQ(BN_mod_exp(m.get(), s.get(), e.get(), n.get(), bn.get()), 1);
  Bytes block(128);
  ASSERT_EQ(BN_bn2binpad(m.get(), block.data(), 128), 128);

  unsigned char digest[16];
  unsigned int digestLength = 0;
  ASSERT_EQ(EVP_Digest(data.data(), data.size(), digest, &digestLength, EVP_md5(), nullptr), 1);
  Bytes expected = {0x00, 0x01};
  // The block is 00 01, then 91 bytes of FF, then the 19-byte string that opens with the 00
  // separator, then the 16-byte digest: 2 + 91 + 19 + 16 = 128.
  expected.insert(expected.end(), 128 - 3 - 34, 0xFF);
  const Bytes digestInfo = fromHex("003020300c06082a864886f70d020505000410");
  expected.insert(expected.end(), digestInfo.begin(), digestInfo.end());
  expected.insert(expected.end(), digest, digest + 16);
  EXPECT_EQ(block, expected);
}

TEST_F(CryptoTest, SignatureVerifiesOnlyOverTheSignedBytesAndKey) {
  const Bytes data = literal("1ann\0bob\0" "some fields");
  const Bytes signature = sign(data);
  const Bytes& key = crypto().publicKeyBlob();
  EXPECT_TRUE(crypto().verifySignature(data, signature, key));

  // A low-bit flip at the first, middle or last byte, or one appended zero, must each break
  // verification.
  for (std::size_t position : {std::size_t{0}, data.size() / 2, data.size() - 1}) {
    Bytes changed = data;
    changed[position] ^= 0x01;
    EXPECT_FALSE(crypto().verifySignature(changed, signature, key)) << "byte " << position;
  }
  Bytes longer = data;
  longer.push_back(0);
  EXPECT_FALSE(crypto().verifySignature(longer, signature, key));

  for (std::size_t position : {std::size_t{0}, std::size_t{127}}) {
    Bytes damaged = signature;
    damaged[position] ^= 0x80;
    EXPECT_FALSE(crypto().verifySignature(data, damaged, key)) << "signature byte " << position;
  }
  // A reversed byte order must fail, so the least-significant-first order counts; an all-zero
  // signature fails as well.
  EXPECT_FALSE(crypto().verifySignature(data, Bytes(signature.rbegin(), signature.rend()), key));
  EXPECT_FALSE(crypto().verifySignature(data, Bytes(kSignatureSize, 0), key));

  CryptoContext other;
  std::string missing;
  ASSERT_TRUE(other.acquire(missing));
  ASSERT_EQ(other.createKeyPair(), 0);
  EXPECT_FALSE(crypto().verifySignature(data, signature, other.publicKeyBlob()));
  // Verification needs only the context, not a key pair of its own.
  EXPECT_TRUE(other.verifySignature(data, signature, key));
}

// A key is imported when it is taken and then checks every signature of its
// owner, from any receive thread, copies included.
TEST_F(CryptoTest, AKeyImportedOnceChecksManySignaturesFromAnyThread) {
  const PublicKey key = crypto().importPublicKey(crypto().publicKeyBlob());
  ASSERT_TRUE(key.usable());
  EXPECT_EQ(key.blob(), crypto().publicKeyBlob());
  std::vector<Bytes> data;
  std::vector<Bytes> signatures;
  for (int i = 0; i < 16; ++i) {
    data.push_back(bytesOf("2#Main\0ann\0line " + std::to_string(i)));
    signatures.push_back(sign(data.back()));
  }
  std::atomic<int> failures = 0;
  // Each call checks every item's signature against its own data, and also against the next item's
  // signature, over four rounds of 16 items. A missed acceptance or a wrong acceptance both count
  // as failures.
  auto checkAll = [&](const PublicKey& with) {
    for (int round = 0; round < 4; ++round) {
      for (std::size_t i = 0; i < data.size(); ++i) {
        if (!crypto().verifySignature(data[i], signatures[i], with)) ++failures;
        if (crypto().verifySignature(data[i], signatures[(i + 1) % data.size()], with)) ++failures;
      }
    }
  };
  std::vector<std::thread> threads;
  // Each thread gets its own copy of key, while the main thread checks with the original at the
  // same time.
  for (int t = 0; t < 3; ++t) threads.emplace_back(checkAll, key);
  checkAll(key);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// A user's changed key replaces the old one: what the old key signed no longer
// verifies, what the new one signed does. The key stays usable after the
// context that imported it is gone.
TEST_F(CryptoTest, AChangedKeyReplacesTheOldOne) {
  const Bytes data = literal("2#Main\0ann\0hello\0");
  const Bytes oldSignature = sign(data);
  PublicKey key = crypto().importPublicKey(crypto().publicKeyBlob());
  ASSERT_TRUE(crypto().verifySignature(data, oldSignature, key));

  Bytes newSignature(kSignatureSize, 0);
  {
    CryptoContext other;
    std::string missing;
    ASSERT_TRUE(other.acquire(missing));
    ASSERT_EQ(other.createKeyPair(), 0);
    ASSERT_EQ(other.signData(data, std::span<std::uint8_t, kSignatureSize>(newSignature.data(), kSignatureSize)), 0);
    // The new key is imported while other still exists and is used after other is destroyed.
    key = other.importPublicKey(other.publicKeyBlob());
  }
  EXPECT_NE(key.blob(), crypto().publicKeyBlob());
  EXPECT_FALSE(crypto().verifySignature(data, oldSignature, key));
  EXPECT_TRUE(crypto().verifySignature(data, newSignature, key));
}

// A blob that is no RSA PUBLICKEYBLOB is kept as received but checks nothing;
// so is every blob taken by a context that could not be acquired.
TEST_F(CryptoTest, AnUnimportableBlobGivesNoUsableKey) {
  const Bytes data = literal("2#Main\0ann\0hello\0");
  const Bytes signature = sign(data);
  const Bytes& good = crypto().publicKeyBlob();
  // Setting byte 13 raises the little-endian bit length stored at offset 12 beyond the 128-byte
  // modulus that follows it.
  const struct {
    const char* what;
    Bytes blob;
  } cases[] = {
      {"no key", {}},
      {"one byte", {0x06}},
      {"header only", Bytes(good.begin(), good.begin() + 20)},
      {"one byte short", Bytes(good.begin(), good.end() - 1)},
      {"bit length larger than the modulus", [&] { Bytes b = good; b[13] = 0x08; return b; }()},
      {"garbage", Bytes(148, 0xA5)},
  };
  for (const auto& c : cases) {
    const PublicKey key = crypto().importPublicKey(c.blob);
    EXPECT_FALSE(key.usable()) << c.what;
    // The blob is kept byte for byte as given, even when it cannot be used.
    EXPECT_EQ(key.blob(), c.blob) << c.what;
    EXPECT_FALSE(crypto().verifySignature(data, signature, key)) << c.what;
  }
  // A context that was never acquired yields an unusable key even from a good blob, and a default
  // PublicKey checks nothing.
  const CryptoContext unacquired;
  const PublicKey key = unacquired.importPublicKey(good);
  EXPECT_FALSE(key.usable());
  EXPECT_FALSE(crypto().verifySignature(data, signature, key));
  EXPECT_FALSE(crypto().verifySignature(data, signature, PublicKey()));
}

TEST_F(CryptoTest, EmptyDataCanBeSignedAndVerified) {
  const Bytes signature = sign({});
  EXPECT_TRUE(crypto().verifySignature({}, signature, crypto().publicKeyBlob()));
}

// A peer's blob and signature are hostile input: nothing but a well-formed RSA
// PUBLICKEYBLOB with a signature of its modulus size can verify, and nothing
// is read outside the given bytes.
TEST_F(CryptoTest, MalformedKeysAndSignaturesAreNotValid) {
  const Bytes data = literal("2#Main\0ann\0hello\0");
  const Bytes signature = sign(data);
  const Bytes& key = crypto().publicKeyBlob();

  auto withByte = [&](std::size_t offset, std::uint8_t value) {
    Bytes blob = key;
    blob[offset] = value;
    return blob;
  };
  // Writes value least significant byte first into the four bytes at offset, as the blob's header
  // fields are stored.
  auto withLe32 = [&](std::size_t offset, std::uint32_t value) {
    Bytes blob = key;
    for (int i = 0; i < 4; ++i) blob[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return blob;
  };
  const struct {
    const char* what;
    Bytes blob;
    Bytes signature;
  } cases[] = {
      {"no key ever received", {}, signature},
      {"header only", Bytes(key.begin(), key.begin() + 20), signature},
      {"19 bytes", Bytes(key.begin(), key.begin() + 19), signature},
      {"one byte short", Bytes(key.begin(), key.end() - 1), signature},
      {"one byte too many", [&] { Bytes b = key; b.push_back(0); return b; }(), signature},
      {"private key blob type", withByte(0, 0x07), signature},
      {"version 3", withByte(1, 0x03), signature},
      {"RC4 algorithm", withLe32(4, 0x6801), signature},
      {"RSA2 magic", withLe32(8, 0x32415352), signature},
      {"bit length 0", withLe32(12, 0), signature},
      {"bit length 1023", withLe32(12, 1023), signature},
      {"bit length 2048 with a 1024-bit modulus", withLe32(12, 2048), signature},
      {"bit length 0xFFFFFFFF", withLe32(12, 0xFFFFFFFF), signature},
      {"bit length 512 with a 1024-bit modulus", withLe32(12, 512), signature},
      {"exponent 0", withLe32(16, 0), signature},
      {"exponent 3", withLe32(16, 3), signature},
      {"modulus of zeros", [&] { Bytes b = key; std::fill(b.begin() + 20, b.end(), 0); return b; }(), signature},
      {"even modulus", withByte(20, key[20] & 0xFE), signature},
      {"garbage", Bytes(148, 0xA5), signature},
      {"empty signature", key, {}},
      {"127-byte signature", key, Bytes(signature.begin(), signature.end() - 1)},
      {"129-byte signature", key, [&] { Bytes s = signature; s.push_back(0); return s; }()},
      {"signature of 0xFF", key, Bytes(128, 0xFF)},
  };
  // Each case must fail. Together they reject any length but 148, a changed type, version,
  // algorithm or magic, a bit length not matching the modulus, exponents 0 and 3, a zero or even
  // modulus, and any signature that is not exactly 128 bytes.
  for (const auto& c : cases) {
    EXPECT_FALSE(crypto().verifySignature(data, c.signature, c.blob)) << c.what;
  }
}

// Only byte 5 changes, the high byte of the little-endian algorithm id at offset 4, so the modulus
// is unchanged and the same signature must verify.
TEST_F(CryptoTest, ASignatureKeyBlobOfTheSameKeyIsAccepted) {
  const Bytes data = literal("5ann\0#dev\0" "1");
  Bytes blob = crypto().publicKeyBlob();
  blob[5] = 0x24;  // CALG_RSA_SIGN instead of CALG_RSA_KEYX
  EXPECT_TRUE(crypto().verifySignature(data, sign(data), blob));
}

TEST_F(CryptoTest, PasswordDigestIsMd5OfUtf16LittleEndian) {
  const struct {
    const char* password;
    const char* digest;
  } cases[] = {
      {"secret", "098b021580ff4c0248f029e427f0bc1a"},
      {"Secret", "a43e39d3b4f9432b181a2cc968e58102"},
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      // U+00E9 and U+1F600: one unit, then a surrogate pair (e9 00 3d d8 00 de).
      {"\xC3\xA9\xF0\x9F\x98\x80", "62c0beb0cc35a836165186633de120b2"},
  };
  // The digest is MD5 over the password as UTF-16 little-endian, so the empty password hashes zero
  // bytes and a change of case changes the digest.
  for (const auto& c : cases) {
    const auto derived = crypto().deriveChannelKey(c.password);
    ASSERT_TRUE(derived) << c.password;
    EXPECT_EQ(Bytes(derived->digest.bytes().begin(), derived->digest.bytes().end()), fromHex(c.digest)) << c.password;
    // The digest is checked both byte for byte and through matches, and the two must agree.
    EXPECT_TRUE(derived->digest.matches(fromHex(c.digest))) << c.password;
  }
}

TEST_F(CryptoTest, ChannelKeyIsFortyBitRc4WithAFreshStreamPerText) {
  const auto derived = crypto().deriveChannelKey("secret");
  ASSERT_TRUE(derived);
  Bytes text = fromHex("68656c6c6f00");
  // encryptText rewrites text in place at the same length; the fixed six-byte vector pins both the
  // key derivation and the cipher.
  ASSERT_TRUE(crypto().encryptText(derived->key, text));
  EXPECT_EQ(text, fromHex("f4eb6d4f17f7"));
  // The same text again gives the same bytes: the stream starts afresh.
  Bytes again = fromHex("68656c6c6f00");
  ASSERT_TRUE(crypto().encryptText(derived->key, again));
  EXPECT_EQ(again, text);
  ASSERT_TRUE(crypto().decryptText(derived->key, text));
  EXPECT_EQ(text, fromHex("68656c6c6f00"));
}

TEST_F(CryptoTest, SamePasswordDecryptsInAnyOrderAndAnotherDoesNot) {
  const auto sender = crypto().deriveChannelKey("p\xC3\xA4ss");
  const auto receiver = crypto().deriveChannelKey("p\xC3\xA4ss");
  const auto stranger = crypto().deriveChannelKey("pass");
  ASSERT_TRUE(sender && receiver && stranger);
  EXPECT_NE(stranger->digest, sender->digest);

  // Both texts keep their final zero: 11 bytes, and 7 bytes made of six bytes of UTF-8 plus the
  // zero.
  const Bytes first = bytesOf(std::string("first text", 11));
  const Bytes second = bytesOf(std::string("\xE4\xBD\xA0\xE5\xA5\xBD", 7));
  Bytes firstWire = first;
  Bytes secondWire = second;
  ASSERT_TRUE(crypto().encryptText(sender->key, firstWire));
  ASSERT_TRUE(crypto().encryptText(sender->key, secondWire));

  Bytes secondRead = secondWire;
  Bytes firstRead = firstWire;
  // Decrypting the second text before the first still works, because each text starts its own
  // stream.
  ASSERT_TRUE(crypto().decryptText(receiver->key, secondRead));
  ASSERT_TRUE(crypto().decryptText(receiver->key, firstRead));
  EXPECT_EQ(secondRead, second);
  EXPECT_EQ(firstRead, first);

  Bytes garbled = firstWire;
  // Decryption under the wrong key still reports success and only the bytes differ, so a wrong
  // password is not detected by this call.
  ASSERT_TRUE(crypto().decryptText(stranger->key, garbled));
  EXPECT_NE(garbled, first);
}

TEST(CryptoContextState, SigningAndKeysNeedAnAcquiredContext) {
  CryptoContext context;
  const Bytes data = bytesOf("abc");
  Bytes signature(kSignatureSize, 0);
  // Before acquire everything fails: -1 results, an empty blob and no channel key, and signData
  // leaves its output untouched.
  EXPECT_EQ(context.createKeyPair(), -1);
  EXPECT_TRUE(context.publicKeyBlob().empty());
  EXPECT_EQ(context.signData(data, std::span<std::uint8_t, kSignatureSize>(signature.data(), kSignatureSize)), -1);
  EXPECT_EQ(signature, Bytes(kSignatureSize, 0));
  EXPECT_FALSE(context.deriveChannelKey("secret"));

  std::string missing;
  ASSERT_TRUE(context.acquire(missing));
  // Acquired but without a key pair: verifying and channel keys work, signing does not.
  EXPECT_EQ(context.signData(data, std::span<std::uint8_t, kSignatureSize>(signature.data(), kSignatureSize)), -1);
  EXPECT_TRUE(context.deriveChannelKey("secret"));
}

}  // namespace
}  // namespace corvatel
