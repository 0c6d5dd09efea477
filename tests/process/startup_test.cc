// The program's start and end as a user sees them from a shell.
#include <gtest/gtest.h>

#include <filesystem>

#include "process/run_program.h"

namespace corvatel::testing {
namespace {

constexpr std::size_t kUsageLength = 388;

TEST(Startup, HelpAndVersionEndAtOnceWithALineFeed) {
  // A shell prompt after them starts on a line of its own.
  const std::string usageEnd = "\t--version     display version info\n";
  struct Case {
    std::string argument;
    std::string start;
    std::string end;
    std::size_t size;
  } cases[] = {
      {"/?", "Command-line utility", usageEnd, kUsageLength + 1},
      {"--help", "Command-line utility", usageEnd, kUsageLength + 1},
      {"/v", "Corvatel 0.8 beta\n", "Corvatel 0.8 beta\n", 18},
      {"--version", "Corvatel 0.8 beta\n", "Corvatel 0.8 beta\n", 18},
      {"--verbose", "Unknown parameter - --verbose\nCommand-line utility", usageEnd, 30 + kUsageLength + 1},
  };
  for (const Case& c : cases) {
    const ProgramResult run = runProgram({.arguments = {c.argument}});
    EXPECT_EQ(run.exitCode, 0) << c.argument;
    EXPECT_TRUE(run.output.starts_with(c.start)) << c.argument << ": " << run.output;
    EXPECT_TRUE(run.output.ends_with(c.end)) << c.argument << ": " << run.output;
    EXPECT_EQ(run.output.size(), c.size) << c.argument;
  }

  const ProgramResult missing = runProgram({.arguments = {"/d4", "/c", "missing.xml"}});
  EXPECT_EQ(missing.output, "missing.xml - File name or path not found\n");
  EXPECT_EQ(missing.exitCode, 0);
}

TEST(Startup, RedirectedInputGreetsAndEndsWithCodeZero) {
  const ProgramResult result = runProgram({.arguments = {"/c"}, .input = "\n# comment\n", .environment = {"USER=x"}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_TRUE(result.output.starts_with("Welcome to the Corvatel, ")) << result.output;
  EXPECT_TRUE(result.output.ends_with(std::string("!\n") + kNoInterfaceLine + "\n")) << result.output;
}

TEST(Startup, ScriptIsOpenedAsTypedWithoutExpansion) {
  TemporaryDirectory dir;
  dir.write("script.txt", "");
  // The option check expands the reference and passes; the run opens the path
  // as typed, which does not exist.
  const ProgramResult result = runProgram({.arguments = {"/i", "%SCRIPT_DIR%/script.txt"},
                                           .environment = {"SCRIPT_DIR=" + dir.path()}});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.output.find("Unable to open initialization script file %SCRIPT_DIR%/script.txt, error 2."),
            std::string::npos)
      << result.output;
}

}  // namespace
}  // namespace corvatel::testing
