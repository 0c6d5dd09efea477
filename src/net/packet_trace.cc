/*
 * Writes the trace of one datagram to the console. tracePacketHeader prints two inverse header
 * lines, dumpLines renders the bytes first as printable characters and then as hexadecimal
 * entries, and dumpPacket prints those lines. Each printer takes the console lock for its own
 * lines.
 */
#include "net/packet_trace.h"

#include "console/output.h"

namespace corvatel {
namespace {

// Characters shown per line of the character part of the dump.
constexpr std::size_t kCharactersPerLine = 64;
// Hexadecimal entries per line; each takes three characters, so a full line is 63 wide.
constexpr std::size_t kHexEntriesPerLine = 21;

}  // namespace

void tracePacketHeader(std::size_t length, const std::string& remote, const std::string& local, bool localIsIpv6,
                       int boundPort, TraceDirection direction) {
  std::lock_guard guard(console().lock());
  printInverseLine("Packet %d bytes at %ls", length, currentTimeText(true));
  if (direction == TraceDirection::Sent) {
    // An IPv6 local address is put in brackets so that the colon before the port cannot be read as
    // part of the address.
    printInverseLine(localIsIpv6 ? "sent to %ls from [%ls]:%d" : "sent to %ls from %ls:%d", remote, local, boundPort);
  } else {
    printInverseLine(localIsIpv6 ? "received from %ls on [%ls]:%d" : "received from %ls on %ls:%d", remote, local,
                     boundPort);
  }
}

std::vector<std::string> dumpLines(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> lines;
  // For 130 bytes this gives character lines of 64, 64 and 2, then hex lines of 21 six times and 4
  // once: ten lines in all. No bytes give no lines.
  for (std::size_t start = 0; start < bytes.size(); start += kCharactersPerLine) {
    std::string line;
    for (std::size_t i = start; i < bytes.size() && i < start + kCharactersPerLine; ++i) {
      // The space 0x20, control bytes and bytes from 0x80 up all become ".".
      line.push_back(bytes[i] >= 0x21 && bytes[i] <= 0x7F ? static_cast<char>(bytes[i]) : '.');
    }
    lines.push_back(std::move(line));
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (std::size_t start = 0; start < bytes.size(); start += kHexEntriesPerLine) {
    std::string line;
    for (std::size_t i = start; i < bytes.size() && i < start + kHexEntriesPerLine; ++i) {
      // High nibble, then low nibble, then a space: 0xA7 becomes "A7 ".
      line += {kHex[bytes[i] >> 4], kHex[bytes[i] & 0x0F], ' '};
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void dumpPacket(std::span<const std::uint8_t> bytes) {
  std::lock_guard guard(console().lock());
  // The byte 0x7F is a control character on a terminal: printing the line as a
  // value shows it as "^?" instead of sending it raw.
  for (const std::string& line : dumpLines(bytes)) printLine("%ls", line);
}

}  // namespace corvatel
