/*
 * Checks the packet dump and the header trace. dumpLines turns a datagram into character lines of
 * up to 64 bytes, followed by hex lines of up to 21 entries, each entry two upper-case digits and
 * a space. dumpPacket writes those lines to the console. tracePacketHeader writes a line with the
 * size and the time, then a direction line.
 */
#include "net/packet_trace.h"

#include <gtest/gtest.h>

#include "support/captured_console.h"

namespace corvatel {
namespace {

// The letters A to Z repeat, so every byte is printable and each position makes one character.
std::vector<std::uint8_t> bytesOf(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>('A' + i % 26);
  return bytes;
}

// For 65 bytes there is one full character line and one line of a single byte, then 65 hex entries
// split as 21, 21, 21 and 2. An empty datagram gives no line at all.
TEST(DumpLines, SplitsCharactersBy64AndHexBy21) {
  struct Case {
    std::size_t length;
    std::vector<std::size_t> characterLines;
    std::vector<std::size_t> hexEntries;
  } cases[] = {
      {0, {}, {}},
      {13, {13}, {13}},
      {64, {64}, {21, 21, 21, 1}},
      {65, {64, 1}, {21, 21, 21, 2}},
  };
  for (const auto& c : cases) {
    const auto lines = dumpLines(bytesOf(c.length));
    ASSERT_EQ(lines.size(), c.characterLines.size() + c.hexEntries.size()) << c.length;
    for (std::size_t i = 0; i < c.characterLines.size(); ++i) EXPECT_EQ(lines[i].size(), c.characterLines[i]);
    for (std::size_t i = 0; i < c.hexEntries.size(); ++i) {
      EXPECT_EQ(lines[c.characterLines.size() + i].size(), 3 * c.hexEntries[i]) << c.length;
    }
  }
}

// Only bytes from 0x21 through 0x7F appear as themselves; space, 0x80 and zero become dots.
TEST(DumpLines, ShowsPrintableBytesAndDotsAndUpperCaseHex) {
  const std::vector<std::uint8_t> bytes = {0x20, 0x21, 0x7F, 0x80, 0x00, 'X', 0xAB};
  const auto lines = dumpLines(bytes);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], ".!\x7f..X.");
  EXPECT_EQ(lines[1], "20 21 7F 80 00 58 AB ");
}

// dumpLines keeps 0x7F, but the console shows it as ^? instead of writing the raw byte.
TEST(DumpPacket, NeverSendsTheRawDeleteCharacterToTheTerminal) {
  testing::CapturedConsole captured;
  dumpPacket(std::vector<std::uint8_t>{'a', 0x7F});
  EXPECT_EQ(captured.lines(), (std::vector<std::string>{"a^?", "61 7F "}));
}

// The size line ends in a time as wide as HH:MM:SS. The received trace brackets the scoped IPv6
// local address before adding the port; the third line is not compared.
TEST(TracePacketHeader, NamesDirectionAndAddresses) {
  testing::CapturedConsole captured;
  tracePacketHeader(13, "227.0.0.2:8167", "10.0.0.5", false, 40000, TraceDirection::Sent);
  tracePacketHeader(0, "[fe80::2%3]:8167", "fe80::1%3", true, 8167, TraceDirection::Received);
  const auto lines = captured.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("Packet 13 bytes at ")) << lines[0];
  EXPECT_EQ(lines[0].size(), std::string("Packet 13 bytes at HH:MM:SS").size());
  EXPECT_EQ(lines[1], "sent to 227.0.0.2:8167 from 10.0.0.5:40000");
  EXPECT_EQ(lines[3], "received from [fe80::2%3]:8167 on [fe80::1%3]:8167");
}

}  // namespace
}  // namespace corvatel
