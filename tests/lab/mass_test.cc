// Private messages between programs on one LAN: "msg" to one user, "mass" to
// everybody, and the confirmations that come back.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"

namespace corvatel::lab {
namespace {

TEST_F(LabTest, MassMessagesAreShownAndConfirmed) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  Program& a = lab.start(0, chat("Ann"));
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(a) && networkStarted(b)) << a.transcript() << b.transcript();

  // Each learns the other from its Join of #Main.
  a.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 5s)) << a.transcript();
  b.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 5s)) << a.transcript();
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 5s)) << b.transcript();
  std::this_thread::sleep_for(1s);  // Bob's Here is answered within half a second

  a.send("/msg 'bob' hello Bob\n");
  ASSERT_TRUE(b.waitForLine(event("Message from Ann: 'hello Bob'"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Bob received the message in Normal mode"), 5s)) << a.transcript();
  a.send("/msg 'nobody' hello\n");
  ASSERT_TRUE(a.waitForLine(exactly("Recipient is not in the list of users"), 5s)) << a.transcript();

  // One datagram per user, Ann included: both show it and both confirm to Ann.
  a.send("/mass to all\n");
  ASSERT_TRUE(b.waitForLine(event("Message from Ann: 'to all'"), 5s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(event("Message from Ann: 'to all'"), 5s)) << a.transcript();
  // The two confirmations come after random delays, in either order.
  std::set<std::string> confirmed;
  for (int i = 0; i < 2; ++i) {
    const auto line = a.waitForLine("^(Ann|Bob) received the message in Normal mode$", 5s);
    ASSERT_TRUE(line) << a.transcript();
    confirmed.insert(line->text.substr(0, 3));
  }
  EXPECT_EQ(confirmed, (std::set<std::string>{"Ann", "Bob"})) << a.transcript();
  EXPECT_TRUE(b.noLineFor("received the message", 1s)) << "confirmations go to the sender only";

  for (Program* host : {&a, &b}) {
    host->send("/exit\n");
    EXPECT_EQ(host->waitForExit(10s), 0) << host->transcript();
  }
}

}  // namespace
}  // namespace corvatel::lab
