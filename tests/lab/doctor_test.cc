// The network self-test on a virtual LAN: what "/doctor" finds with a peer
// (with and without a multicast route), and with a configuration whose
// messages for everybody go to a group nobody here listens on.
#include <string>
#include <thread>
#include <vector>

#include "lab/chat_program.h"
#include "lab/lab.h"

namespace corvatel::lab {
namespace {

// An own datagram counts as lost once it is this old: longer than the
// program's own grace, so the verdict cannot be "not known yet".
constexpr auto kLossNoticed = 3s;

TEST_F(LabTest, DoctorShowsTheLanThePeerAndTheRoute) {
  Lab lab(2);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // Bob's host has a multicast route, Ann's has none (only its /24).
  const CommandResult route = lab.run(1, {"ip", "route", "add", "224.0.0.0/4", "dev", "eth0"});
  ASSERT_EQ(route.exitCode, 0) << route.output;
  Program& a = lab.start(0, chat("Ann"));
  Program& b = lab.start(1, chat("Bob"));
  ASSERT_TRUE(networkStarted(a)) << a.transcript();
  ASSERT_TRUE(networkStarted(b)) << b.transcript();

  a.send("/doctor\n");
  ASSERT_TRUE(a.waitForLine(exactly("Network self-test:"), 10s)) << a.transcript();
  ASSERT_TRUE(a.waitForLine(exactly("Own datagrams come back: not known yet (nothing was sent to everybody since the "
                                    "network started)"),
                            5s))
      << a.transcript();
  ASSERT_TRUE(a.waitForLine("^Advice: \"/doctor list\" sends a List to everybody", 5s)) << a.transcript();

  // Ann's Join comes back to her; Bob's tells her of him.
  a.send("/join\n");
  ASSERT_TRUE(a.waitForLine(event("Ann has joined to #Main channel"), 10s)) << a.transcript();
  b.send("/join\n");
  ASSERT_TRUE(b.waitForLine(event("Bob has joined to #Main channel"), 10s)) << b.transcript();
  ASSERT_TRUE(a.waitForLine(event("Bob has joined to #Main channel"), 10s)) << a.transcript();

  const std::string annAt = escaped(lab.address(0));
  a.send("/doctor\n");
  for (const std::string& pattern : std::vector<std::string>{
           exactly("Network self-test:"),
           "^Receiving on " + annAt + ":8167 \\(eth0\\), multicast group 227\\.0\\.0\\.2$",
           "^Sending from " + annAt + ":[0-9]+ \\(eth0\\)$",
           "^Messages for everybody go to 227\\.0\\.0\\.2:8167 from " + annAt + ":[0-9]+$",
           exactly("Multicast route to 227.0.0.2: none (this program names the interface on every send)"),
           "^Own datagrams come back: yes \\(last [0-9]+ s ago\\)$",
           "^Heard in the last minute: [0-9]+ datagrams? from 1 peer: " + escaped(lab.address(1)) + ":[0-9]+$",
           exactly("Users known besides you: 1"),
           exactly("Users without a known key: none"),
           exactly("Users blocked for flooding: none"),
           exactly("No problem found."),
       }) {
    EXPECT_TRUE(a.waitForLine(pattern, 10s)) << pattern << "\n" << a.transcript();
  }

  b.send("/doctor\n");
  ASSERT_TRUE(b.waitForLine(exactly("Multicast route to 227.0.0.2: through eth0"), 10s)) << b.transcript();
  ASSERT_TRUE(b.waitForLine("^Own datagrams come back: yes ", 5s)) << b.transcript();

  for (Program* program : {&a, &b}) {
    program->send("/exit\n");
    EXPECT_EQ(program->waitForExit(10s), 0) << program->transcript();
  }
}

TEST_F(LabTest, DoctorFindsOwnDatagramsLostAndTheMissingRoute) {
  Lab lab(1);
  ASSERT_TRUE(lab.ok()) << lab.error();
  // Messages for everybody go to 227.0.0.2; the receiver listens on 227.0.0.3.
  const std::string configuration =
      "<corvatel xmlns=\"http://corvatel.example/corvatel10\"><network>"
      "<interfaces><interface id=\"lan\" address=\"" + lab.address(0) + "\"/></interfaces>"
      "<binding>"
      "<senders><sender interface=\"lan\" id=\"out\"/></senders>"
      "<receivers><receiver interface=\"lan\" bindport=\"8167\" mcastgroups=\"227.0.0.3\"/></receivers>"
      "<broadcast_destinations><destination address=\"227.0.0.2\" port=\"8167\" sender=\"out\"/>"
      "</broadcast_destinations>"
      "</binding>"
      "<flood_protection/>"
      "</network></corvatel>\n";
  ProgramOptions options = chat("Ann");
  options.files.push_back({"corvatel.xml", configuration});
  Program& a = lab.start(0, options);
  ASSERT_TRUE(a.waitForLine("^Welcome to the Corvatel, ", 10s)) << a.transcript();

  a.send("/doctor list\n");
  ASSERT_TRUE(a.waitForLine(exactly("A List was sent to everybody: the answers appear as usual"), 10s))
      << a.transcript();
  std::this_thread::sleep_for(kLossNoticed);
  a.send("/doctor\n");
  for (const std::string& pattern : std::vector<std::string>{
           "^Receiving on " + escaped(lab.address(0)) + ":8167 \\(eth0\\), multicast group 227\\.0\\.0\\.3$",
           exactly("Multicast route to 227.0.0.2: none (this program names the interface on every send)"),
           "^Own datagrams come back: no \\(the last one to everybody, sent [0-9]+ s ago, has not come back\\)$",
           exactly("Heard in the last minute: nothing from other programs"),
           "^Advice: messages for everybody go to 227\\.0\\.0\\.2, a group no receiver joined",
       }) {
    EXPECT_TRUE(a.waitForLine(pattern, 10s)) << pattern << "\n" << a.transcript();
  }

  a.send("/exit\n");
  EXPECT_EQ(a.waitForExit(10s), 0) << a.transcript();
}

}  // namespace
}  // namespace corvatel::lab
