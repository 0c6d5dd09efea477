/*
 * Uses OpenSSL, in a library context of its own, for the peers' cryptography. That covers an RSA
 * key pair whose public half is exported as a blob, MD5 signatures kept least significant byte
 * first, and RC4 channel encryption keyed from the MD5 of the password in UTF-16. acquire must
 * succeed before anything else works. Without state, every operation returns failure, and release,
 * also called when key generation fails, returns the context to that condition. Buffers holding
 * passwords, digests and keys are cleansed after use, on move and on destruction.
 */
#include "secure/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "base/utf8.h"
#include "secure/key_verifier.h"
#include "secure/openssl_owned.h"

namespace corvatel {
namespace {

// Signatures are made and checked over MD5, as the Windows peers do.
constexpr const char* kDigestName = "MD5";
// The public exponent, used both for key generation and in the exported blob.
constexpr unsigned long kPublicExponent = 65537;
// The 40-bit channel key: the first 5 digest bytes, the other 11 key bytes zero.
constexpr std::size_t kChannelKeyDigestBytes = 5;

// Writes the value least significant byte first: 0x01020304 becomes 04 03 02 01.
void appendLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The password as UTF-16 little-endian code units, the form its digest is taken of.
std::vector<std::uint8_t> utf16LittleEndian(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Each UTF-8 byte gives at most two output bytes, so this reserve is an upper bound.
  out.reserve(text.size() * 2);
  auto appendUnit = [&out](char32_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  std::u32string codePoints = decodeUtf8(text);
  for (char32_t c : codePoints) {
    // A code point above the Basic Multilingual Plane becomes a surrogate pair. U+1F600 minus
    // 0x10000 is 0xF600, giving 0xD800+0x3D = 0xD83D and 0xDC00+0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      appendUnit(0xD800 + (c >> 10));
      appendUnit(0xDC00 + (c & 0x3FF));
    } else {
      appendUnit(c);
    }
  }
  // The decoded code points are the password too, so they are wiped before the buffer is freed.
  OPENSSL_cleanse(codePoints.data(), codePoints.size() * sizeof(char32_t));
  return out;
}

}  // namespace

void wipeSecret(std::span<std::uint8_t> bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

PasswordDigest::~PasswordDigest() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

// A size mismatch is false without comparing. Otherwise CRYPTO_memcmp compares in time that does
// not depend on where the bytes differ.
bool PasswordDigest::matches(std::span<const std::uint8_t> other) const {
  return other.size() == bytes_.size() && CRYPTO_memcmp(bytes_.data(), other.data(), bytes_.size()) == 0;
}

// The bytes are copied and the source is wiped, so only one object holds the key afterwards.
ChannelKey::ChannelKey(ChannelKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }

ChannelKey& ChannelKey::operator=(ChannelKey&& other) noexcept {
  // Without this check, moving a key onto itself would wipe it.
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}

ChannelKey::~ChannelKey() { wipe(); }

void ChannelKey::wipe() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

struct CryptoContext::State {
  OSSL_LIB_CTX* library = nullptr;
  OSSL_PROVIDER* defaultProvider = nullptr;
  OSSL_PROVIDER* legacyProvider = nullptr;
  EVP_MD* md5 = nullptr;
  EVP_CIPHER* rc4 = nullptr;
  EVP_PKEY* keyPair = nullptr;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Frees in reverse order of use: the key pair and fetched algorithms first, then the providers,
  // then the library context they were loaded into.
  ~State() {
    EVP_PKEY_free(keyPair);  // clears the private key's numbers
    EVP_CIPHER_free(rc4);
    EVP_MD_free(md5);
    if (legacyProvider) OSSL_PROVIDER_unload(legacyProvider);
    if (defaultProvider) OSSL_PROVIDER_unload(defaultProvider);
    OSSL_LIB_CTX_free(library);
  }
};

CryptoContext::CryptoContext() = default;
CryptoContext::~CryptoContext() = default;

bool CryptoContext::acquired() const { return state_ != nullptr; }

// Forgets the state and the public key blob, so every operation then fails as if the context had
// never been acquired.
void CryptoContext::release() {
  state_.reset();
  publicKeyBlob_.clear();
}

bool CryptoContext::acquire(std::string& missing) {
  // Repeated calls succeed at once. On failure, `missing` names the first absent piece, state_
  // stays empty, and the partly built State is freed when the local shared_ptr goes out of scope.
  if (state_) return true;
  // OpenSSL would clean itself up at exit before the Application (and with it
  // this context) is destroyed; the context is freed by its owner instead.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
  // A library context of our own: the process-wide one may be configured by
  // the system's openssl.cnf, and RC4 lives only in the legacy provider.
  auto state = std::make_shared<State>();
  state->library = OSSL_LIB_CTX_new();
  if (!state->library) {
    missing = "OpenSSL library context";
    return false;
  }
  state->defaultProvider = OSSL_PROVIDER_load(state->library, "default");
  if (!state->defaultProvider) {
    missing = "OpenSSL default provider";
    return false;
  }
  state->legacyProvider = OSSL_PROVIDER_load(state->library, "legacy");
  if (!state->legacyProvider) {
    missing = "OpenSSL legacy provider";
    return false;
  }
  state->md5 = EVP_MD_fetch(state->library, kDigestName, nullptr);
  if (!state->md5) {
    missing = "OpenSSL MD5";
    return false;
  }
  state->rc4 = EVP_CIPHER_fetch(state->library, "RC4", nullptr);
  if (!state->rc4) {
    missing = "OpenSSL RC4";
    return false;
  }
  // RSA key management is fetched only to prove it is available, then freed at once.
  EVP_KEYMGMT* rsa = EVP_KEYMGMT_fetch(state->library, "RSA", nullptr);
  if (!rsa) {
    missing = "OpenSSL RSA";
    return false;
  }
  EVP_KEYMGMT_free(rsa);
  // The state is published only after every check has passed.
  state_ = std::move(state);
  return true;
}

int CryptoContext::createKeyPair() {
  // Cleared first, so any failure leaves no blob behind.
  publicKeyBlob_.clear();
  if (!state_) return -1;
  OwnedPkeyContext context(EVP_PKEY_CTX_new_from_name(state_->library, "RSA", nullptr));
  OwnedBignum exponent(BN_new());
  EVP_PKEY* keyPair = nullptr;
  const bool generated = context && exponent && BN_set_word(exponent.get(), kPublicExponent) == 1 &&
                         EVP_PKEY_keygen_init(context.get()) == 1 &&
                         EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(kKeyPairBits)) == 1 &&
                         EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), exponent.get()) == 1 &&
                         EVP_PKEY_generate(context.get(), &keyPair) == 1;
  // Owned even when generation failed, so the key pair is freed on every path.
  OwnedPkey owned(keyPair);

  BIGNUM* modulus = nullptr;
  const bool exported = generated && EVP_PKEY_get_bn_param(keyPair, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1;
  OwnedBignum ownedModulus(modulus);
  std::array<std::uint8_t, kKeyPairBits / 8> modulusBytes{};
  // The modulus must have exactly kKeyPairBits bits, so the blob always has one fixed size.
  // BN_bn2lebinpad writes it least significant byte first, padded to the array.
  if (!exported || BN_num_bits(modulus) != static_cast<int>(kKeyPairBits) ||
      BN_bn2lebinpad(modulus, modulusBytes.data(), static_cast<int>(modulusBytes.size())) < 0) {
    // Without a key pair nothing can be signed; like the peers' program we then
    // give up the provider as a whole.
    release();
    return -1;
  }

  namespace pkb = publickeyblob;
  // The layout is four header bytes, then four 32-bit little-endian fields, then the little-endian
  // modulus.
  std::vector<std::uint8_t> blob = {pkb::kType, pkb::kVersion, 0, 0};
  appendLe32(blob, pkb::kRsaKeyExchange);
  appendLe32(blob, pkb::kMagicRsa1);
  appendLe32(blob, kKeyPairBits);
  appendLe32(blob, kPublicExponent);
  blob.insert(blob.end(), modulusBytes.begin(), modulusBytes.end());
  publicKeyBlob_ = std::move(blob);
  // A new key pair replaces any earlier one.
  EVP_PKEY_free(state_->keyPair);
  state_->keyPair = owned.release();
  return 0;
}

int CryptoContext::signData(std::span<const std::uint8_t> bytes,
                            std::span<std::uint8_t, kSignatureSize> signature) const {
  // Fails without a key pair, so createKeyPair must have succeeded first.
  if (!state_ || !state_->keyPair) return -1;
  OwnedMdContext context(EVP_MD_CTX_new());
  if (!context ||
      EVP_DigestSignInit_ex(context.get(), nullptr, kDigestName, state_->library, nullptr, state_->keyPair,
                            nullptr) != 1) {
    return -1;
  }
  std::array<std::uint8_t, kSignatureSize> bigEndian{};
  std::size_t length = bigEndian.size();
  // The signature must fill exactly kSignatureSize bytes. OpenSSL writes it most significant byte
  // first.
  if (EVP_DigestSign(context.get(), bigEndian.data(), &length, bytes.data(), bytes.size()) != 1 ||
      length != kSignatureSize) {
    return -1;
  }
  // The peers keep signatures least significant byte first.
  std::reverse_copy(bigEndian.begin(), bigEndian.end(), signature.begin());
  return 0;
}

PublicKey CryptoContext::importPublicKey(std::span<const std::uint8_t> blob) const {
  // Without state the PublicKey keeps the blob but has no verifier, so verifySignature rejects
  // every signature checked with it.
  if (!state_) return PublicKey(blob, nullptr);
  return PublicKey(blob, KeyVerifier::import(blob, state_->library, state_->md5, state_));
}

bool CryptoContext::verifySignature(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature,
                                    const PublicKey& key) const {
  // A context released after a failed key pair verifies nothing, whatever was
  // imported before.
  return state_ && key.verifier_ && key.verifier_->verify(bytes, signature);
}

bool CryptoContext::verifySignature(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature,
                                    std::span<const std::uint8_t> publicKeyBlob) const {
  return verifySignature(bytes, signature, importPublicKey(publicKeyBlob));
}

std::optional<DerivedChannelKey> CryptoContext::deriveChannelKey(std::string_view password) const {
  if (!state_) return std::nullopt;
  std::vector<std::uint8_t> units = utf16LittleEndian(password);
  DerivedChannelKey derived{PasswordDigest(), ChannelKey()};
  const std::span<std::uint8_t, kPasswordDigestSize> digest = derived.digest.bytes();
  unsigned int digestLength = 0;
  // The digest is written straight into the result's PasswordDigest. It must be exactly as long as
  // that buffer, the 16 bytes of MD5.
  const bool hashed = EVP_Digest(units.data(), units.size(), digest.data(), &digestLength, state_->md5, nullptr) == 1 &&
                      digestLength == digest.size();
  // The UTF-16 password is wiped before either return.
  OPENSSL_cleanse(units.data(), units.size());
  if (!hashed) return std::nullopt;
  std::copy_n(digest.begin(), kChannelKeyDigestBytes, derived.key.bytes_.begin());
  return derived;
}

bool CryptoContext::encryptText(const ChannelKey& key, std::span<std::uint8_t> text) const {
  // RC4 XORs the same key stream for both directions, so encrypting and decrypting are the same
  // operation.
  return applyKeyStream(key, text);
}

bool CryptoContext::decryptText(const ChannelKey& key, std::span<std::uint8_t> text) const {
  return applyKeyStream(key, text);
}

bool CryptoContext::applyKeyStream(const ChannelKey& key, std::span<std::uint8_t> text) const {
  if (!state_) return false;
  if (text.empty()) return true;
  // EVP_EncryptUpdate takes an int length, so longer texts are refused.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  // A new cipher context per call: every text starts the key stream afresh, so
  // texts decrypt whatever order they arrive in.
  OwnedCipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  // The context's key length must equal ChannelKey::kSize. As a stream cipher, the final step must
  // write nothing, and every byte is transformed in place.
  return context && EVP_EncryptInit_ex2(context.get(), state_->rc4, key.bytes_.data(), nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_get_key_length(context.get()) == static_cast<int>(ChannelKey::kSize) &&
         EVP_EncryptUpdate(context.get(), text.data(), &written, text.data(), static_cast<int>(text.size())) == 1 &&
         written == static_cast<int>(text.size()) &&
         EVP_EncryptFinal_ex(context.get(), text.data() + written, &finalWritten) == 1 && finalWritten == 0;
}

}  // namespace corvatel
