/*
 * Checks DuplicateWindow::check, which judges each datagram by its id, its source address and
 * port, and the current second, given a maximum rate, and returns Accept, Duplicate or Flood. Each
 * test drives one window with times that never go back. The expected verdicts fix the rules: a
 * copy is remembered for 60 s, the seventeenth datagram from one source within that time is a
 * flood, and the window holds at most four times the maximum rate.
 */
#include "net/duplicate_window.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace corvatel {
namespace {

SocketAddress source(const char* address, int port) {
  in_addr ipv4{};
  inet_pton(AF_INET, address, &ipv4);
  return SocketAddress::fromIpv4(ipv4, static_cast<std::uint16_t>(port));
}

// Zero-pads n to nine digits, so 42 gives "000000042", and copies kDatagramIdDigits characters of
// that into the id; the 16-byte buffer leaves room for the terminator.
DatagramId id(int n) {
  DatagramId id;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%09d", n);
  std::copy_n(buffer, kDatagramIdDigits, id.characters.begin());
  return id;
}

TEST(DuplicateWindow, DropsCopiesFromTheSameAddressAndPortOnly) {
  DuplicateWindow window;
  const auto alice = source("10.0.0.1", 8167);
  EXPECT_EQ(window.check(id(1), alice, 100, 15), FilterVerdict::Accept);
  EXPECT_EQ(window.check(id(1), alice, 130, 15), FilterVerdict::Duplicate);
  EXPECT_EQ(window.check(id(1), source("10.0.0.1", 8168), 130, 15), FilterVerdict::Accept) << "another port";
  EXPECT_EQ(window.check(id(1), source("10.0.0.2", 8167), 130, 15), FilterVerdict::Accept) << "another address";
  EXPECT_EQ(window.check(id(2), alice, 130, 15), FilterVerdict::Accept) << "another id";
  // The duplicate refreshed the record's time to 130: still a copy at 190.
  EXPECT_EQ(window.check(id(1), alice, 190, 15), FilterVerdict::Duplicate);
  // The duplicate at 190 refreshed the record again, and 251 − 190 = 61 s is past the 60 s memory.
  EXPECT_EQ(window.check(id(1), alice, 251, 15), FilterVerdict::Accept) << "older than 60 s is forgotten";
}

TEST(DuplicateWindow, SeventeenthDatagramWithinAMinuteIsAFlood) {
  DuplicateWindow window;
  const auto noisy = source("10.0.0.9", 8167);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(window.check(id(i), noisy, 10, 15), FilterVerdict::Accept) << i;
  EXPECT_EQ(window.check(id(16), noisy, 10, 15), FilterVerdict::Flood);
  // Second 69 is 59 s after the sixteen records of second 10, so they still count; at 71 they are
  // 61 s old and no longer count.
  EXPECT_EQ(window.check(id(17), noisy, 69, 15), FilterVerdict::Flood) << "stays blocked while its records live";
  EXPECT_EQ(window.check(id(3), source("10.0.0.8", 8167), 69, 15), FilterVerdict::Accept) << "others pass";
  EXPECT_EQ(window.check(id(18), noisy, 71, 15), FilterVerdict::Accept) << "records expired";
}

TEST(DuplicateWindow, HoldsAtMostFourTimesMaxRate) {
  DuplicateWindow window;
  // One hundred distinct ports arrive at the same second with maximum rate 2, and only 2 × 4 = 8
  // records stay.
  for (int i = 0; i < 100; ++i) window.check(id(i), source("10.0.1.1", 1000 + i), 5, 2);
  EXPECT_EQ(window.size(), 8u);
}

}  // namespace
}  // namespace corvatel
