// Where users are heard, and who a message came from as far as its source shows.
#include "messaging/source.h"

#include <gtest/gtest.h>

#include "messaging/dispatch.h"
#include "net/interfaces.h"
#include "roster/registry.h"

namespace corvatel {
namespace {

using Lines = std::vector<std::string>;

// Builds a test address from text, where a colon chooses IPv6 and anything else IPv4. Text that
// fails to parse falls back to a default SocketAddress before the port and scope are set.
SocketAddress address(std::string_view text, std::uint16_t port = 0, std::uint32_t scopeId = 0) {
  const int family = text.find(':') == std::string_view::npos ? AF_INET : AF_INET6;
  SocketAddress converted = numericAddress(text, family).value_or(SocketAddress());
  converted.setPort(port);
  converted.setScopeId(scopeId);
  return converted;
}

// Both share the first number and differ in the second. A first number of 2 is used below for
// another network start.
constexpr ReceiverId kPrimary{1, 0};
constexpr ReceiverId kSecond{1, 1};

class UsersAtSource : public ::testing::Test {
 protected:
  UsersAtSource() {
    setNick(registry_.localUser(), "me");
    registry_.addLocalUser();
  }

  void add(const std::string& nick, ReceiverId heardOn, const SocketAddress& replyAddress) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    user->heardOn = heardOn;
    user->replyAddress = replyAddress;
    registry_.addUser(std::move(user));
  }

  Lines usersAt(ReceiverId receiver, const SocketAddress& source, bool fromSelf = false) {
    const IncomingMessage message{MessageType::List, {}, "000000001", MessageOrigin{receiver, source, 8167, fromSelf}};
    Lines nicks;
    for (const User* user : usersAtSource(registry_, message)) nicks.push_back(user->nick);
    return nicks;
  }

  Registry registry_;
};

TEST_F(UsersAtSource, MatchesTheAddressOnTheSameReceiverWhateverThePort) {
  add("ann", kPrimary, address("10.0.0.7", 8167));
  add("bob", kPrimary, address("10.0.0.7", 9999));
  add("cy", kSecond, address("10.0.0.7", 8167));
  add("dee", kPrimary, address("10.0.0.8", 8167));
  add("eve", kPrimary, address("fe80::7", 8167, 2));
  add("fay", kPrimary, address("fe80::7", 1, 5));
  add("gus", ReceiverId{2, 0}, address("10.0.0.7", 8167));

  // bob matches despite port 9999, and cy does not despite the same address: the receiver must
  // match, but the port need not.
  EXPECT_EQ(usersAt(kPrimary, address("10.0.0.7", 40123)), (Lines{"ann", "bob"}));
  // fay matches with scope 5 and port 1, so for IPv6 neither the scope nor the port is compared.
  EXPECT_EQ(usersAt(kPrimary, address("fe80::7", 40123, 2)), (Lines{"eve", "fay"}))
      << "IPv6: the 16 address bytes alone";
  // With fromSelf set, the source address is not looked up; only the local user is returned.
  EXPECT_EQ(usersAt(kPrimary, address("10.0.0.1", 40000), true), (Lines{"me"})) << "the program's own datagram";
  EXPECT_EQ(usersAt(ReceiverId{2, 0}, address("10.0.0.7", 8167)), (Lines{"gus"})) << "another network start";
  // A default ReceiverId matches no user, even at an address where users were heard.
  EXPECT_EQ(usersAt(ReceiverId(), address("10.0.0.7", 8167)), Lines{});
}

TEST(RecordSource, RepliesGoToTheSourceAddressAtTheReceiversPort) {
  User user;
  const IncomingMessage message{MessageType::List, {}, "000000001",
                                MessageOrigin{kSecond, address("fe80::7", 40123, 2), 8168, false}};
  // recordSource keeps the receiver and builds the reply address from the source host and scope,
  // with 8168 (the port the datagram arrived on) in place of the sender's 40123.
  recordSource(user, message);
  EXPECT_EQ(user.heardOn, kSecond);
  EXPECT_EQ(user.replyAddress, address("fe80::7", 8168, 2));
}

}  // namespace
}  // namespace corvatel
