// The signature trailer that ends every membership message of a secure
// channel: [sub-type][fields][signature][length L, 2 bytes]. Its length comes
// from the peer and is checked against the datagram before anything is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvatel {

class CryptoContext;
class PublicKey;

// Whether the trailer of `message` (from its sub-type byte to the end of the
// datagram) is a valid signature by the key in `publicKey`; `fieldBytes` is
// what the named fields took after the sub-type byte. Not valid when no byte
// follows the fields, when L reaches before the start of the message, or when
// fewer than 2 bytes are left to be covered. Prints nothing.
bool trailerSignatureValid(const CryptoContext& crypto, std::span<const std::uint8_t> message, std::size_t fieldBytes,
                           const PublicKey& publicKey);

// With message diagnostics on: "Digital signature is valid" or "... is NOT valid".
void reportSignature(bool valid);

}  // namespace corvatel
