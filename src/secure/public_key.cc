/*
 * Builds a PublicKey by copying the received blob's bytes and keeping the shared verifier.
 */
#include "secure/public_key.h"

#include <utility>

namespace corvatel {

// A null verifier keeps the bytes but leaves the key unusable.
PublicKey::PublicKey(std::span<const std::uint8_t> blob, std::shared_ptr<const KeyVerifier> verifier)
    : blob_(blob.begin(), blob.end()), verifier_(std::move(verifier)) {}

}  // namespace corvatel
