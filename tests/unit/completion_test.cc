/*
 * Checks completionCandidates over a registry holding a named local user and a few remote users
 * and channels. Command words must match exactly. Channel and nick prefixes match ignoring case,
 * and members of the current channel come first among nicks.
 */
#include "commands/completion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvatel {
namespace {

class CompletionTest : public ::testing::Test {
 protected:
  CompletionTest() {
    setNick(registry_.localUser(), "Me");
    registry_.addLocalUser();
  }
  User& addRemote(std::string_view nick) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    return *registry_.addUser(std::move(user));
  }
  std::vector<std::string> candidates(CompletionKind kind, std::string_view word) {
    return completionCandidates(registry_, kind, word);
  }

  Registry registry_;
};

TEST_F(CompletionTest, CommandsChannelsAndNicksWithTheCurrentChannelFirst) {
  User& bob = addRemote("bob");
  User& bea = addRemote("Bea");
  addRemote("Bert");
  registry_.addToChannel("ops", bob, false);
  registry_.addToChannel("Main", registry_.localUser(), false);
  registry_.addToChannel("Main", bea, false);

  using Words = std::vector<std::string>;
  EXPECT_EQ(candidates(CompletionKind::Command, "/jo"), Words{"/join"});
  EXPECT_EQ(candidates(CompletionKind::Command, "/JO"), Words{}) << "command words are exact";
  EXPECT_EQ(candidates(CompletionKind::Channel, "#m"), Words{"#Main"}) << "names ignore case";
  // Channels added as "Main" and "ops" are offered with the # prefix.
  EXPECT_EQ(candidates(CompletionKind::Channel, "#"), (Words{"#Main", "#ops"}));
  const Words nicks = candidates(CompletionKind::Nick, "b");
  // bob, Bea and Bert all match "b" ignoring case; the local nick does not.
  ASSERT_EQ(nicks.size(), 3u);
  // Main, joined last by the local user, is the current channel.
  EXPECT_EQ(nicks.front(), "Bea") << "a member of the current channel comes first";
  EXPECT_EQ(candidates(CompletionKind::Nick, "zz"), Words{});
}

}  // namespace
}  // namespace corvatel
