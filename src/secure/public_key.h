// A peer's public key as it was taken from a message: the PUBLICKEYBLOB bytes
// as received (sent on, compared) and, when they hold a well-formed RSA key,
// that key imported once and ready to check signatures. Importing a key and
// setting up its verification costs far more than the RSA operation itself,
// so it is done when the key is taken, not for every message.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace corvatel {

class KeyVerifier;  // secure/key_verifier.h

class PublicKey {
 public:
  // No key: nothing verifies with it.
  PublicKey() = default;

  // The blob as it arrived, empty when none was taken.
  const std::vector<std::uint8_t>& blob() const { return blob_; }
  bool empty() const { return blob_.empty(); }
  // True when the blob imported as an RSA key that signatures can be checked
  // with; a blob that is not a well-formed key never verifies anything.
  bool usable() const { return verifier_ != nullptr; }

 private:
  friend class CryptoContext;
  PublicKey(std::span<const std::uint8_t> blob, std::shared_ptr<const KeyVerifier> verifier);

  std::vector<std::uint8_t> blob_;
  // Shared by copies of the key: it is never changed after the import, and
  // a changed key gets a verifier of its own.
  std::shared_ptr<const KeyVerifier> verifier_;
};

}  // namespace corvatel
