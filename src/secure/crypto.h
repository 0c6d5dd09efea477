// The cryptographic services of the chat: a per-run RSA key pair whose public
// half is published to the other users, the signing of outgoing datagrams and
// the verification of received ones, and for password-protected channels the
// password digest and the RC4 channel key.
//
// Every result is byte-compatible with the Windows peers:
// - public key: a PUBLICKEYBLOB of 148 bytes, "06 02 00 00 00 A4 00 00" "RSA1",
//   bit length and public exponent as 32-bit little-endian numbers, then the
//   modulus least significant byte first;
// - signature: RSA PKCS #1 v1.5 over the MD5 digest with its DigestInfo, the
//   128 bytes least significant first;
// - password digest: MD5 of the password's UTF-16LE code units, no terminator;
// - channel key: RC4 with the first 5 digest bytes followed by 11 zero bytes,
//   the key stream restarting with every text.
//
// Key material is never printed, logged or exposed; a ChannelKey and the
// private key are wiped when they are destroyed.
#pragma once

#include <openssl/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "secure/public_key.h"

namespace corvatel {

inline constexpr std::size_t kSignatureSize = 128;         // bytes of one signature (1024-bit RSA)
inline constexpr std::size_t kKeyPairBits = 1024;          // modulus of the local key pair
inline constexpr std::size_t kPublicKeyBlobSize = 148;     // 20-byte header + 128-byte modulus
inline constexpr std::size_t kPasswordDigestSize = 16;     // MD5

// The MD5 digest of a channel password. It is all a peer needs to join the
// channel, so it is wiped when destroyed and compared in constant time.
class PasswordDigest {
 public:
  PasswordDigest() = default;
  PasswordDigest(const PasswordDigest&) = default;
  PasswordDigest& operator=(const PasswordDigest&) = default;
  ~PasswordDigest();

  std::span<const std::uint8_t, kPasswordDigestSize> bytes() const { return bytes_; }
  std::span<std::uint8_t, kPasswordDigestSize> bytes() { return bytes_; }
  // True only for exactly 16 equal bytes; the time taken does not depend on them.
  bool matches(std::span<const std::uint8_t> other) const;
  friend bool operator==(const PasswordDigest& a, const PasswordDigest& b) { return a.matches(b.bytes_); }

 private:
  std::array<std::uint8_t, kPasswordDigestSize> bytes_{};
};

// The RC4 key of one secure channel. Move-only; wiped on destruction.
class ChannelKey {
 public:
  ChannelKey(ChannelKey&& other) noexcept;
  ChannelKey& operator=(ChannelKey&& other) noexcept;
  ChannelKey(const ChannelKey&) = delete;
  ChannelKey& operator=(const ChannelKey&) = delete;
  ~ChannelKey();

 private:
  friend class CryptoContext;
  static constexpr std::size_t kSize = 16;  // the RC4 key: 5 digest bytes + 11 zero bytes
  ChannelKey() = default;
  void wipe();
  std::array<std::uint8_t, kSize> bytes_{};
};

struct DerivedChannelKey {
  PasswordDigest digest;
  ChannelKey key;
};

// The provider every cryptographic operation goes through: an OpenSSL library
// context of its own with the "default" provider (RSA, MD5) and the "legacy"
// provider (RC4), and the local key pair.
//
// Thread safety: acquire and createKeyPair run once at start, before other
// threads exist. After that every operation is const and safe to call from any
// thread; each call makes its own hash and cipher state, and an imported key
// serialises the use of its verification set-up. A ChannelKey must not
// be used by two threads at once (callers hold rosterLock).
class CryptoContext {
 public:
  CryptoContext();
  ~CryptoContext();
  CryptoContext(const CryptoContext&) = delete;
  CryptoContext& operator=(const CryptoContext&) = delete;

  // Loads the providers and algorithms. On failure `missing` names what could
  // not be loaded (for the "Unable to acquire %ls" line) and false is returned.
  // Does nothing and succeeds when already acquired.
  bool acquire(std::string& missing);
  bool acquired() const;

  // Makes a new 1024-bit RSA key pair (exponent 65537) and its public key
  // blob. Returns 0, or -1 after releasing the whole context: the program then
  // signs nothing, verifies nothing and derives no channel key.
  int createKeyPair();

  // The local public key as a PUBLICKEYBLOB; empty until createKeyPair succeeded.
  const std::vector<std::uint8_t>& publicKeyBlob() const { return publicKeyBlob_; }

  // Signs `bytes` into `signature`. Returns 0, or -1 (signature untouched)
  // when there is no key pair or signing failed.
  int signData(std::span<const std::uint8_t> bytes, std::span<std::uint8_t, kSignatureSize> signature) const;

  // A peer's public key blob as taken from a message, imported once for all
  // the signatures it will check. A blob that is not a well-formed RSA
  // PUBLICKEYBLOB (or any blob, when the context is unusable) gives a key that
  // keeps the bytes but is not usable.
  PublicKey importPublicKey(std::span<const std::uint8_t> blob) const;

  // True only when `signature` is a valid signature of `bytes` by `key`. The
  // signature is a peer's: an unusable key, a signature whose length differs
  // from the key's, or any failure gives false.
  bool verifySignature(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature,
                       const PublicKey& key) const;
  // The same with a blob imported for this one check.
  bool verifySignature(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> signature,
                       std::span<const std::uint8_t> publicKeyBlob) const;

  // The password digest and the channel key of a password (UTF-8, converted to
  // UTF-16 code units for the digest). Nothing when the context is unusable.
  std::optional<DerivedChannelKey> deriveChannelKey(std::string_view password) const;

  // Encrypts or decrypts `text` in place with a fresh key stream (RC4 is its
  // own inverse, so both do the same). Returns false when the cipher failed;
  // the text is then unspecified and must not be sent or shown.
  bool encryptText(const ChannelKey& key, std::span<std::uint8_t> text) const;
  bool decryptText(const ChannelKey& key, std::span<std::uint8_t> text) const;

 private:
  struct State;
  void release();
  bool applyKeyStream(const ChannelKey& key, std::span<std::uint8_t> text) const;

  // Shared with the keys imported through it, which need its library context
  // and MD5 for as long as they live.
  std::shared_ptr<State> state_;
  std::vector<std::uint8_t> publicKeyBlob_;
};

// Overwrites secret bytes (a digest, a datagram that carried one) with zeros
// in a way the compiler does not optimise away.
void wipeSecret(std::span<std::uint8_t> bytes);

// Layout facts of a PUBLICKEYBLOB, for the codec and for tests.
namespace publickeyblob {
inline constexpr std::uint8_t kType = 0x06;            // PUBLICKEYBLOB
inline constexpr std::uint8_t kVersion = 0x02;
inline constexpr std::uint32_t kRsaKeyExchange = 0xA400;  // CALG_RSA_KEYX
inline constexpr std::uint32_t kRsaSignature = 0x2400;    // CALG_RSA_SIGN
inline constexpr std::uint32_t kMagicRsa1 = 0x31415352;   // "RSA1"
inline constexpr std::size_t kHeaderSize = 20;
}  // namespace publickeyblob

}  // namespace corvatel
