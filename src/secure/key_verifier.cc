#include "secure/key_verifier.h"

#include <openssl/core_names.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "secure/crypto.h"

namespace corvatel {
namespace {

// The peers' provider takes RSA keys of 384 to 16384 bits; a blob announcing
// anything else cannot have come from one of them.
constexpr std::uint32_t kSmallestRsaBits = 384;
constexpr std::uint32_t kLargestRsaBits = 16384;
constexpr std::size_t kMd5Size = 16;

std::uint32_t readLe32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The RSA public key of a peer's PUBLICKEYBLOB, or nothing when the blob is not
// well formed. Every length is checked before it is used.
struct BlobKey {
  std::uint32_t exponent;
  std::span<const std::uint8_t> modulus;  // least significant byte first
};

std::optional<BlobKey> parsePublicKeyBlob(std::span<const std::uint8_t> blob) {
  namespace pkb = publickeyblob;
  if (blob.size() < pkb::kHeaderSize) return std::nullopt;
  if (blob[0] != pkb::kType || blob[1] != pkb::kVersion) return std::nullopt;
  const std::uint32_t algorithm = readLe32(blob, 4);
  if (algorithm != pkb::kRsaKeyExchange && algorithm != pkb::kRsaSignature) return std::nullopt;
  if (readLe32(blob, 8) != pkb::kMagicRsa1) return std::nullopt;
  const std::uint32_t bits = readLe32(blob, 12);
  if (bits < kSmallestRsaBits || bits > kLargestRsaBits || bits % 8 != 0) return std::nullopt;
  const std::uint32_t exponent = readLe32(blob, 16);
  if (exponent == 0) return std::nullopt;
  if (blob.size() != pkb::kHeaderSize + bits / 8) return std::nullopt;
  return BlobKey{exponent, blob.subspan(pkb::kHeaderSize)};
}

OwnedPkey importRsaKey(const BlobKey& key, OSSL_LIB_CTX* library) {
  OwnedBignum modulus(BN_lebin2bn(key.modulus.data(), static_cast<int>(key.modulus.size()), nullptr));
  OwnedBignum exponent(BN_new());
  OwnedParamBuilder builder(OSSL_PARAM_BLD_new());
  if (!modulus || !exponent || !builder || BN_set_word(exponent.get(), key.exponent) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1) {
    return nullptr;
  }
  OwnedParams params(OSSL_PARAM_BLD_to_param(builder.get()));
  OwnedPkeyContext importer(EVP_PKEY_CTX_new_from_name(library, "RSA", nullptr));
  EVP_PKEY* imported = nullptr;
  if (!params || !importer || EVP_PKEY_fromdata_init(importer.get()) != 1 ||
      EVP_PKEY_fromdata(importer.get(), &imported, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return OwnedPkey(imported);
}

}  // namespace

std::shared_ptr<const KeyVerifier> KeyVerifier::import(std::span<const std::uint8_t> blob, OSSL_LIB_CTX* library,
                                                       const EVP_MD* md5, std::shared_ptr<const void> owner) {
  const std::optional<BlobKey> key = parsePublicKeyBlob(blob);
  if (!key || !library || !md5) return nullptr;
  auto verifier = std::make_shared<KeyVerifier>(Token{});
  verifier->key_ = importRsaKey(*key, library);
  if (!verifier->key_) return nullptr;
  // The signature scheme is fixed for the key's lifetime: PKCS #1 v1.5 with
  // MD5's DigestInfo. Setting it up here spares every message the digest
  // lookup by name that OpenSSL's per-call set-up would do.
  verifier->verifyContext_.reset(EVP_PKEY_CTX_new_from_pkey(library, verifier->key_.get(), nullptr));
  if (!verifier->verifyContext_ || EVP_PKEY_verify_init(verifier->verifyContext_.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(verifier->verifyContext_.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(verifier->verifyContext_.get(), md5) != 1) {
    return nullptr;
  }
  verifier->owner_ = std::move(owner);
  verifier->md5_ = md5;
  verifier->modulusSize_ = key->modulus.size();
  return verifier;
}

bool KeyVerifier::verify(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) const {
  if (signature.size() != modulusSize_) return false;
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int digestLength = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &digestLength, md5_, nullptr) != 1 ||
      digestLength != kMd5Size) {
    return false;
  }
  // The peers send signatures least significant byte first.
  std::vector<std::uint8_t> bigEndian(signature.rbegin(), signature.rend());
  std::lock_guard lock(verifyMutex_);
  return EVP_PKEY_verify(verifyContext_.get(), bigEndian.data(), bigEndian.size(), digest.data(), digestLength) == 1;
}

}  // namespace corvatel
