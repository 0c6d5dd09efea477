/*
 * Checks that channels remembered before the roster is cleared are joined again: #Main first and
 * the current channel last, each with a Join sent and listed in one printed line. A secure
 * channel's Join is sent as a signed 'Q' message carrying its digest. When nothing was joined,
 * nothing is printed or sent.
 */
#include "messaging/rejoin.h"

#include <gtest/gtest.h>

#include "messaging/secure_channels.h"
#include "support/message_fixture.h"
#include "support/rc4.h"

namespace corvatel {
namespace {

using testing::Bytes;
using testing::Lines;
using testing::Wire;

class RejoinTest : public testing::MessageTest {};

TEST_F(RejoinTest, JoinsMainFirstTheCurrentChannelLastAndSecureOnesWithTheirKey) {
  join("#x");
  ASSERT_EQ(joinSecureChannel(chat(), "@room", "secret"), 0);
  const ChannelKey* roomKey = registry().findJoinedChannel("@room")->key.get();
  join("#Main");
  // #gone is known only through bob's membership, so rememberJoinedChannels must skip it, and it
  // stays unjoined after the rejoin.
  registry().addToChannel("#gone", addRemote("bob"), false);  // known, not joined
  join("#dev");  // current
  const JoinedChannels remembered = rememberJoinedChannels(chat());

  // The network stop forgets everything.
  registry().clearAllButLocalUser();
  clearOutput();
  rejoinChannels(chat(), remembered);
  EXPECT_EQ(printed(), Lines{"Rejoined #Main, #x, @room, #dev"});
  ASSERT_EQ(sent().size(), 4u);
  EXPECT_EQ(sent()[0].message()[0], '4');
  // Only the leading '4' and a size above the plain Join are checked, because #Main's Join adds
  // identity bytes after the plain fields.
  EXPECT_GT(sent()[0].message().size(), Wire('4').text("Me").text("#Main").byte('0').byte('1').bytes().size())
      << "#Main's Join carries the identity";
  EXPECT_EQ(sent()[1].message(), Wire('4').text("Me").text("#x").byte('0').byte('1').bytes());
  EXPECT_EQ(sent()[2].message(),
            Wire('Q').raw(signedWithLength(Wire('5').text("Me").text("@room").byte('0').byte('1').raw(testing::kSecretDigest),
                                           local())).bytes());
  EXPECT_EQ(sent()[3].message(), Wire('4').text("Me").text("#dev").byte('0').byte('1').bytes());
  for (const char* name : {"#Main", "#x", "@room", "#dev"}) EXPECT_NE(registry().findJoinedChannel(name), nullptr) << name;
  // Compares pointers: the rejoined @room must hold the very ChannelKey object it had before the
  // clear, not a newly made one.
  EXPECT_EQ(registry().findJoinedChannel("@room")->key.get(), roomKey);
  EXPECT_EQ(registry().findJoinedChannel("#gone"), nullptr);
  EXPECT_EQ(registry().currentChannel()->name, "#dev");
}

TEST_F(RejoinTest, NothingJoinedNothingSaid) {
  const JoinedChannels remembered = rememberJoinedChannels(chat());
  rejoinChannels(chat(), remembered);
  EXPECT_EQ(printed(), Lines{});
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace corvatel
