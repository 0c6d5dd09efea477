// Building and sending the datagrams of this program.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/datagram.h"

namespace corvatel {

struct User;

// The complete datagram of a message sent by this program: the next id of the
// application's counter, signatures made with the local key pair (zero-filled
// when there is none).
std::vector<std::uint8_t> buildOwnDatagram(MessageType type, std::span<FieldSpec> fields);

// Sends to every destination. Failures are reported by the transport; the
// result is always 0.
int sendDatagramToAll(std::span<const std::uint8_t> datagram);
// Sends to one user: 0 when the whole datagram went out, else what the
// transport gave (it has reported the failure).
int sendDatagramToUser(const User& user, std::span<const std::uint8_t> datagram);

}  // namespace corvatel
