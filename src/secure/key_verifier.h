// A peer's RSA public key imported into OpenSSL with its verification set up:
// PKCS #1 v1.5 padding over an MD5 digest. Made once per key taken; after
// that a verification is one MD5 digest and one RSA public operation (OpenSSL
// keeps the key's Montgomery set-up inside the key object).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "secure/openssl_owned.h"

namespace corvatel {

class KeyVerifier {
  struct Token {};  // only import makes verifiers

 public:
  explicit KeyVerifier(Token) {}

  // Nothing when `blob` is not a well-formed RSA PUBLICKEYBLOB or OpenSSL
  // refuses the key. The blob is a peer's: every length is checked before use.
  // `library` and `md5` must stay alive as long as the verifier; `owner`, kept
  // by it, is what keeps them so.
  static std::shared_ptr<const KeyVerifier> import(std::span<const std::uint8_t> blob, OSSL_LIB_CTX* library,
                                                   const EVP_MD* md5, std::shared_ptr<const void> owner);

  KeyVerifier(const KeyVerifier&) = delete;
  KeyVerifier& operator=(const KeyVerifier&) = delete;

  // True only when `signature` (least significant byte first, as the peers
  // send it) is this key's signature of `bytes`. Safe from any thread.
  bool verify(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature) const;

 private:
  std::shared_ptr<const void> owner_;
  const EVP_MD* md5_ = nullptr;
  std::size_t modulusSize_ = 0;  // bytes; a signature has exactly as many
  OwnedPkey key_;
  // Set up once for verifying; an OpenSSL context is not safe to share
  // between threads, so its use is serialised.
  OwnedPkeyContext verifyContext_;
  mutable std::mutex verifyMutex_;
};

}  // namespace corvatel
