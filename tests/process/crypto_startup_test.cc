// The crypto services as the start of a run depends on them.
#include <gtest/gtest.h>

#include "process/run_program.h"

namespace corvatel::testing {
namespace {

TEST(CryptoStartup, MissingRc4ProviderEndsTheRunWithMinusOne) {
  // OpenSSL looks for its provider modules where OPENSSL_MODULES says.
  const ProgramResult result = runProgram({.input = "", .environment = {"OPENSSL_MODULES=/nonexistent"}});
  EXPECT_EQ(result.output, "Unable to acquire OpenSSL legacy provider\n");
  EXPECT_EQ(result.exitCode, 255);
}

}  // namespace
}  // namespace corvatel::testing
