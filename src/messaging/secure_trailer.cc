#include "messaging/secure_trailer.h"

#include "messaging/handler_checks.h"
#include "protocol/datagram.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

// The covered part must hold at least the sub-type byte and one more.
constexpr std::size_t kSmallestCovered = 2;

}  // namespace

bool trailerSignatureValid(const CryptoContext& crypto, std::span<const std::uint8_t> message, std::size_t fieldBytes,
                           const PublicKey& publicKey) {
  if (1 + fieldBytes >= message.size()) return false;  // nothing follows the fields
  const std::optional<TrailingSignature> trailer = splitTrailingSignature(message);
  if (!trailer || trailer->covered.size() < kSmallestCovered) return false;
  return publicKey.usable() && crypto.verifySignature(trailer->covered, trailer->signature, publicKey);
}

void reportSignature(bool valid) {
  printDiagnostic(valid ? "Digital signature is valid" : "Digital signature is NOT valid");
}

}  // namespace corvatel
