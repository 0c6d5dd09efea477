// Entry of the lab test binary. With --remove-stale-namespaces it only deletes
// what killed lab runs left behind (the suite's last lab test does this).
// With --hold-lab it makes a lab with a program in it, prints their names and
// waits to be killed, for the test of that way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <thread>

#include "lab/lab.h"

int main(int argc, char** argv) {
  // A program that ended closes its input pipe; writing to it must fail, not
  // end the test binary.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc == 2 && std::string_view(argv[1]) == "--remove-stale-namespaces") {
    if (const auto reason = corvatel::lab::Lab::unavailableReason()) {
      std::printf("%s: nothing to remove\n", reason->c_str());
      return 0;
    }
    std::printf("removed %d stale lab namespaces\n", corvatel::lab::Lab::removeStaleNamespaces());
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--hold-lab") {
    using namespace std::chrono_literals;
    corvatel::lab::Lab lab(2);
    if (!lab.ok()) {
      std::cout << lab.error() << std::endl;
      return 1;
    }
    const pid_t sleeper = lab.start(0, {.arguments = {"600"}, .binary = "/bin/sleep"}).pid();
    std::cout << "LAB " << lab.bridgeNamespace() << " " << lab.host(0) << " " << lab.host(1) << " " << sleeper
              << std::endl;
    std::this_thread::sleep_for(60s);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
