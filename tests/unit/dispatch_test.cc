#include "protocol/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvatel {
namespace {

std::vector<std::string> seen;

bool record(const IncomingMessage& message) {
  seen.push_back(std::string(messageTypeName(message.type)) + ":" +
                 std::string(message.message.begin(), message.message.end()) + ":" + std::string(message.id));
  return true;
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DispatchDatagram, RoutesByTypeAndSecureSubTypeAndIgnoresTheRest) {
  for (auto type : {MessageType::ChannelMsg, MessageType::SecureJoin, MessageType::SecureChannelMeMsg}) {
    setMessageHandler(type, record);
  }
  seen.clear();
  EXPECT_TRUE(dispatchDatagram(bytes("2#Main"), nullptr, "000000001"));
  EXPECT_TRUE(dispatchDatagram(bytes("Q5x"), nullptr, "000000002"));
  EXPECT_TRUE(dispatchDatagram(bytes("Q1"), nullptr, "000000003"));
  for (std::string_view ignored : {"Q9x", "Q", "6abc", "Iabc", "Rabc", "aabc", "4abc" /* no handler */}) {
    EXPECT_FALSE(dispatchDatagram(bytes(ignored), nullptr, "000000004")) << ignored;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ChannelMsg:2#Main:000000001", "SecureJoin:5x:000000002",
                                            "SecureChannelMsg:1:000000003"}));
  for (auto type : {MessageType::ChannelMsg, MessageType::SecureJoin, MessageType::SecureChannelMeMsg}) {
    setMessageHandler(type, nullptr);
  }
}

}  // namespace
}  // namespace corvatel
