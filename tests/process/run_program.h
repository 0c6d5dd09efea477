// Runs the built corvatel with arguments and piped standard input, inside a
// network namespace of its own that holds only loopback, and collects its
// standard output and exit code.
#pragma once

#include <string>
#include <vector>

namespace corvatel::testing {

// A network namespace with loopback alone offers no interface for the chat
// network: every run prints this after the greeting.
inline constexpr const char* kNoInterfaceLine =
    "Unable to find an appropriate network interface for communication over the TCP/IP network";

struct ProgramResult {
  std::string output;
  int exitCode = -1000;  // as the shell shows it: 0-255
};

struct ProgramRun {
  std::vector<std::string> arguments;
  std::string input;               // fed to standard input, which is then closed
  std::string workingDirectory;    // empty: a fresh temporary directory
  std::vector<std::string> environment;  // NAME=value entries added to a minimal environment
  int timeoutSeconds = 30;
};

ProgramResult runProgram(const ProgramRun& run);

// A fresh temporary directory, removed with the object.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  const std::string& path() const { return path_; }
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace corvatel::testing
