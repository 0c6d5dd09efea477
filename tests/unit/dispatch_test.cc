/*
 * Checks that Dispatcher hands each datagram to the handler set for its type, reading the byte
 * after a leading 'Q' as a secure sub-type. It also checks that dispatch returns false and calls
 * no handler for an unknown type, a missing sub-type or a type with no handler. record appends
 * type name, body and id to the shared seen list, so the order of calls can be compared.
 */
#include "messaging/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "messaging/outbox.h"
#include "messaging/reply_scheduler.h"
#include "roster/registry.h"
#include "secure/crypto.h"

namespace corvatel {
namespace {

std::vector<std::string> seen;

bool record(ChatContext&, const IncomingMessage& message) {
  seen.push_back(std::string(messageTypeName(message.type)) + ":" +
                 std::string(message.message.begin(), message.message.end()) + ":" + std::string(message.id));
  return true;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Dispatcher, RoutesByTypeAndSecureSubTypeAndIgnoresTheRest) {
  Registry registry;
  CryptoContext crypto;
  Outbox outbox(nullptr, 1);
  ReplyScheduler replies(registry.lock());
  ChatContext chat{registry, outbox, crypto, replies};
  Dispatcher dispatcher(chat);
  for (auto type : {MessageType::ChannelMsg, MessageType::SecureJoin, MessageType::SecureChannelMeMsg}) {
    dispatcher.setHandler(type, record);
  }
  seen.clear();
  const MessageOrigin origin;
  // The expected list shows that a plain type keeps its whole text as body, while a secure one
  // loses the leading 'Q'.
  EXPECT_TRUE(dispatcher.dispatch(bytes("2#Main"), origin, "000000001"));
  EXPECT_TRUE(dispatcher.dispatch(bytes("Q5x"), origin, "000000002"));
  EXPECT_TRUE(dispatcher.dispatch(bytes("Q1"), origin, "000000003"));
  for (std::string_view ignored : {"Q9x", "Q", "6abc", "Iabc", "Rabc", "aabc", "4abc" /* no handler */}) {
    EXPECT_FALSE(dispatcher.dispatch(bytes(ignored), origin, "000000004")) << ignored;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ChannelMsg:2#Main:000000001", "SecureJoin:5x:000000002",
                                            "SecureChannelMsg:1:000000003"}));
}

}  // namespace
}  // namespace corvatel
