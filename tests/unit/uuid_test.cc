/*
 * Tests that Uuid values survive the round trip between text, wire bytes and generated ids. parse
 * accepts only the 36-character hyphenated hexadecimal form, in either case, and text() always
 * writes it back in lower case. A default-constructed Uuid is nil and prints as all zeros.
 */
#include "base/uuid.h"

#include <gtest/gtest.h>

namespace corvatel {
namespace {

TEST(Uuid, TextFormIsLowerCaseWhateverCaseWasRead) {
  const auto uuid = Uuid::parse("00112233-4455-6677-8899-AABBCCDDEEFF");
  ASSERT_TRUE(uuid);
  EXPECT_EQ(uuid->text(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_FALSE(uuid->isNil());
  EXPECT_EQ(Uuid().text(), "00000000-0000-0000-0000-000000000000");
  EXPECT_TRUE(Uuid().isNil());
}

TEST(Uuid, RejectsEveryOtherText) {
  for (const std::string_view text : {
           "",
           "not-a-uuid",
           "00112233-4455-6677-8899-aabbccddeef",     // one digit short
           "00112233-4455-6677-8899-aabbccddeeff0",   // one too many
           "{00112233-4455-6677-8899-aabbccddeeff}",  // braces
           "00112233+4455-6677-8899-aabbccddeeff",    // wrong separator
           "0011223g-4455-6677-8899-aabbccddeeff",    // not hexadecimal
           " 0112233-4455-6677-8899-aabbccddeeff",
       }) {
    EXPECT_FALSE(Uuid::parse(text)) << text;
  }
  // The explicit length keeps the embedded NUL inside the 36 characters, so parse has to reject it
  // as a non-hexadecimal character rather than treat it as the end of the text.
  EXPECT_FALSE(Uuid::parse(std::string_view("00112233-4455-6677-8899-aabbccddee\0f", 36)));
}

TEST(Uuid, WireLayoutHasTheFirstThreeGroupsLittleEndian) {
  const Uuid uuid = *Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
  // Group 00112233 becomes 33 22 11 00, 4455 becomes 55 44 and 6677 becomes 77 66, while 8899 and
  // aabbccddeeff keep their text order.
  const Uuid::Bytes wire = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(uuid.toWire(), wire);
  EXPECT_EQ(Uuid::fromWire(wire), uuid);
}

TEST(Uuid, GeneratedOnesAreNewEachTime) {
  const Uuid first = Uuid::generate();
  const Uuid second = Uuid::generate();
  EXPECT_FALSE(first.isNil());
  EXPECT_NE(first, second);
  // Comparing parse's optional result with first checks that generated ids also survive a text
  // round trip.
  EXPECT_EQ(Uuid::parse(first.text()), first);
}

}  // namespace
}  // namespace corvatel
