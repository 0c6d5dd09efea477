/*
 * Checks HeldMessages, which keeps messages per nick, compared without case, within a per-user
 * limit and an overall limit. It hands out whole batches for the users a predicate accepts and
 * expires batches by a clock it is given. It also lets each user be asked at most once per
 * kRequestInterval. The fixture's clock reads now_, so a test moves time by adding to now_.
 */
#include "messaging/held_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvatel {
namespace {

class HeldMessagesTest : public ::testing::Test {
 protected:
  static HeldMessages::Message message(std::string id) { return {{'2', 'x'}, MessageOrigin{}, std::move(id)}; }
  // Nick and ids of each batch, as "nick:id,id".
  static std::vector<std::string> summary(const std::vector<HeldMessages::Batch>& batches) {
    std::vector<std::string> out;
    for (const auto& batch : batches) {
      std::string line = batch.nick + ":";
      // The first id follows the colon directly, and each later one gets a comma before it.
      for (const auto& held : batch.messages) line += (line.back() == ':' ? "" : ",") + held.id;
      out.push_back(line);
    }
    return out;
  }

  // Declared before held_, so it is initialized before held_ is built; the lambda reads now_ on
  // each call, so later changes to now_ reach held_.
  HeldMessages::Clock::time_point now_{};
  HeldMessages held_{[this] { return now_; }};
};

TEST_F(HeldMessagesTest, HoldsAFewPerUserAndAFewDozenInAll) {
  for (std::size_t i = 0; i < HeldMessages::kPerUser; ++i) EXPECT_TRUE(held_.hold("bob", message(std::to_string(i))));
  EXPECT_FALSE(held_.hold("BOB", message("over")));  // nicks compare without case
  for (int user = 0; held_.size() < HeldMessages::kInAll; ++user) {
    ASSERT_TRUE(held_.hold("user" + std::to_string(user), message("m")));
  }
  // The total is full, so even a user with no messages yet is refused.
  EXPECT_FALSE(held_.hold("newcomer", message("m")));
  EXPECT_EQ(held_.size(), HeldMessages::kInAll);
}

TEST_F(HeldMessagesTest, ReleasesReadyUsersInArrivalOrderAndExpiresTheRest) {
  held_.hold("bob", message("1"));
  held_.hold("ann", message("2"));
  now_ += std::chrono::seconds(3);
  held_.hold("Bob", message("3"));
  // The "Bob" message joins the batch begun as "bob", and the batch keeps the nick "bob".
  EXPECT_EQ(summary(held_.takeReady([](std::string_view nick) { return nick == "bob"; })),
            (std::vector<std::string>{"bob:1,3"}));
  EXPECT_EQ(held_.size(), 1u);

  held_.hold("cid", message("4"));  // at 3 s: due at 8 s, ann's at 5 s
  now_ += std::chrono::seconds(1);
  EXPECT_TRUE(held_.takeExpired().empty()) << "ann's has 1 s left";
  now_ += std::chrono::seconds(1);
  EXPECT_EQ(summary(held_.takeExpired()), (std::vector<std::string>{"ann:2"}));
  now_ += std::chrono::seconds(3);
  EXPECT_EQ(summary(held_.takeExpired()), (std::vector<std::string>{"cid:4"}));
  EXPECT_TRUE(held_.empty());
  EXPECT_TRUE(held_.takeReady([](std::string_view) { return true; }).empty());
}

TEST_F(HeldMessagesTest, AsksEachUserAtMostOnceAMinute) {
  EXPECT_TRUE(held_.mayAsk("bob"));
  EXPECT_FALSE(held_.mayAsk("BOB"));
  EXPECT_TRUE(held_.mayAsk("ann"));
  // One second short of the interval since the first ask, bob is still refused; at the full
  // interval he may be asked again.
  now_ += HeldMessages::kRequestInterval - std::chrono::seconds(1);
  EXPECT_FALSE(held_.mayAsk("bob"));
  now_ += std::chrono::seconds(1);
  EXPECT_TRUE(held_.mayAsk("bob"));
  held_.clear();
  EXPECT_TRUE(held_.mayAsk("bob")) << "a new network asks anew";
}

}  // namespace
}  // namespace corvatel
