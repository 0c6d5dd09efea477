// The program's start and end as a user sees them from a shell.
#include <gtest/gtest.h>

#include <filesystem>

#include "process/run_program.h"

namespace corvatel::testing {
namespace {

constexpr int kUsageLength = 388;

TEST(Startup, HelpAndVersionEndAtOnce) {
  const ProgramResult usage = runProgram({.arguments = {"/?"}});
  EXPECT_EQ(usage.exitCode, 0);
  EXPECT_EQ(usage.output.size(), static_cast<std::size_t>(kUsageLength));
  EXPECT_TRUE(usage.output.ends_with("\t--version     display version info"));

  const ProgramResult version = runProgram({.arguments = {"/v"}});
  EXPECT_EQ(version.output, "Corvatel 0.8 beta");
  EXPECT_EQ(version.exitCode, 0);

  const ProgramResult unknown = runProgram({.arguments = {"--version"}});
  EXPECT_EQ(unknown.output.substr(0, 31), "Unknown parameter - --version\nC");
  EXPECT_EQ(unknown.output.size(), 30u + kUsageLength);
  EXPECT_EQ(unknown.exitCode, 0);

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
