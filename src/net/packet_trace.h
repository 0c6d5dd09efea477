// The trace of a datagram sent or received (switched on with /d8 and /d4): two
// header lines and the bytes as characters and as hexadecimal numbers. Callers
// hold the console lock for the whole block so its lines stay together.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corvatel {

enum class TraceDirection { Sent, Received };

// "Packet %d bytes at HH:MM:SS" and the "sent to ... from ..." or "received from
// ... on ..." line. `remote` is the peer's address with its port, `local` the
// interface address without port.
void tracePacketHeader(std::size_t length, const std::string& remote, const std::string& local, bool localIsIpv6,
                       int boundPort, TraceDirection direction);

// The dump lines: 64 characters per line (bytes 0x21-0x7F as themselves, any
// other byte as "."), then 21 "%02X " entries per line.
std::vector<std::string> dumpLines(std::span<const std::uint8_t> bytes);
void dumpPacket(std::span<const std::uint8_t> bytes);

}  // namespace corvatel
