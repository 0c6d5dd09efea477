// The network self-test, "/doctor": why the user sees nobody. It prints what
// the network listens on and sends from, where messages for everybody go,
// whether the program's own datagrams come back, what was heard in the last
// minute, the users whose key is missing or who are ignored for flooding,
// and plain advice for each problem found. It sends nothing, except one List
// when asked with "/doctor list".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/network_report.h"

namespace corvatel {

struct CommandContext;
class Registry;

// What the self-test tells about the users the registry knows.
struct UserFacts {
  std::size_t known = 0;                 // remote users
  std::vector<std::string> withoutKey;   // their nicks
  std::vector<std::string> blocked;      // "Nick (12 s left)"
};

// Read with the registry's lock held; `now` in seconds since the epoch, the
// registry's clock.
UserFacts describeUsers(const Registry& registry, std::int64_t now);

// The report's lines: the facts, then an "Advice: " line for each problem
// found (or "No problem found."). `listSent`: a List goes out right after, so
// the advice to send one is left out.
std::vector<std::string> doctorReport(const std::optional<NetworkReport>& network, const UserFacts& users,
                                      bool listSent);

// The command: prints the report; with the parameter "list" then sends a
// List. Returns what sending the List returned, else 0.
int runDoctor(CommandContext& context, std::string_view parameter);

}  // namespace corvatel
