/*
 * Checks command-line parsing. parse() runs parseOptions with stdout captured and returns whether
 * the program should start, the printed text, the stored option values and the verbose flags. The
 * verbose flags are global, so parse() clears them before and after each call and no case sees the
 * flags of another. Path options are checked against a temporary directory that the fixture
 * creates per process and removes afterwards.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/verbose.h"

namespace corvatel {
namespace {

struct ParseResult {
  bool start;
  std::string output;
  OptionValues values;
  VerboseFlags flags;
};

ParseResult parse(std::vector<std::string_view> arguments) {
  verbose() = {};
  ParseResult result{};
  ::testing::internal::CaptureStdout();
  result.start = parseOptions(arguments, result.values);
  result.output = ::testing::internal::GetCapturedStdout();
  result.flags = verbose();
  verbose() = {};
  return result;
}

// As printed: the text and a line feed.
const std::string kUsage = std::string(kUsageText) + "\n";
const std::string kVersion = "Corvatel 0.8 beta\n";

// The usage text has a fixed length and no trailing line feed, because printing adds the line feed
// itself.
TEST(UsageText, IsExactly388CharactersWithoutFinalLineFeed) {
  EXPECT_EQ(kUsageText.size(), 388u);
  EXPECT_NE(kUsageText.back(), '\n');
  EXPECT_TRUE(kUsageText.starts_with("Command-line utility to communicate with Brantle Chat\n"));
}

// "/?" and the help words stop parsing before later arguments are looked at, so a later bad
// argument is not reported; "--version" wins over a later "/?" in the same way. Slash and
// single-dash forms ignore case, while "--help" is matched in lower case only. "/?x", "/version"
// and a bare "/c" start the program silently, and a missing file is reported without the usage.
TEST(ParseOptions, PrintsAndStopsAsTheOptionRulesSay) {
  struct Case {
    std::vector<std::string_view> arguments;
    bool start;
    std::string output;
  } cases[] = {
      {{}, true, ""},
      {{"/?"}, false, kUsage},
      {{"/?", "--bogus"}, false, kUsage},
      {{"/?x"}, true, ""},
      {{"/help"}, false, kUsage},
      {{"/HELP"}, false, kUsage},
      {{"-Help"}, false, kUsage},
      {{"/h"}, false, "Unknown parameter - /h\n" + kUsage},
      {{"/helpme"}, false, "Unknown parameter - /helpme\n" + kUsage},
      {{"--help"}, false, kUsage},
      {{"--version"}, false, kVersion},
      {{"--version", "/?"}, false, kVersion},
      {{"--HELP"}, false, "Unknown parameter - --HELP\n" + kUsage},
      {{"--helpme"}, false, "Unknown parameter - --helpme\n" + kUsage},
      {{"--verbose"}, false, "Unknown parameter - --verbose\n" + kUsage},
      {{"/v"}, false, kVersion},
      {{"-V"}, false, kVersion},
      {{"/version"}, true, ""},
      {{"file.xml"}, false, "Unknown parameter - file.xml\n" + kUsage},
      {{"/"}, false, "Unknown parameter - /\n" + kUsage},
      {{"/x", "/v"}, false, "Unknown parameter - /x\n" + kUsage},
      {{"/c"}, true, ""},
      {{"/c", "/d1"}, true, ""},
      {{"/d4", "/c", "missing.xml"}, false, "missing.xml - File name or path not found\n"},
  };
  for (const auto& c : cases) {
    const ParseResult result = parse(c.arguments);
    std::string joined;
    for (auto a : c.arguments) joined += std::string(a) + " ";
    EXPECT_EQ(result.start, c.start) << joined;
    EXPECT_EQ(result.output, c.output) << joined;
  }
}

// Only the low four bits count: 5 is binary 0101 and sets messages and traceReceived, 16 sets
// none, and -1 sets all four. The number is read leniently, so "5x" gives 5, a space after "/D" is
// skipped and a plus sign is allowed.
TEST(ParseOptions, VerboseLevelSetsTheFourFlagsFromItsLowBits) {
  struct Case {
    std::string_view argument;
    VerboseFlags expected;
  } cases[] = {
      {"/d", {false, false, false, false}}, {"/d15", {true, true, true, true}}, {"/d-1", {true, true, true, true}},
      {"/d16", {false, false, false, false}}, {"/d5x", {true, false, true, false}}, {"/D 8", {false, false, false, true}},
      {"/d+2", {false, true, false, false}},
  };
  for (const auto& c : cases) {
    const VerboseFlags f = parse({c.argument}).flags;
    EXPECT_EQ(f.messages, c.expected.messages) << c.argument;
    EXPECT_EQ(f.reserved, c.expected.reserved) << c.argument;
    EXPECT_EQ(f.traceReceived, c.expected.traceReceived) << c.argument;
    EXPECT_EQ(f.traceSent, c.expected.traceSent) << c.argument;
  }
  EXPECT_TRUE(parse({"/c", "/d1"}).flags.messages);
  EXPECT_FALSE(parse({"/d1", "/d2"}).flags.messages) << "a later /d replaces an earlier one";
}

class ParseOptionsWithFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time from sharing the directory.
    dir_ = std::filesystem::temp_directory_path() / ("corvatel-options-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "settings.xml").string();
    // The file only has to exist; its contents are never read here.
    std::ofstream(file_) << "<x/>";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  std::string file_;
};

// Every file option, in either letter case or with a dash, stores its path as typed. A %NAME%
// reference stays unexpanded in the stored value, yet the existence check resolves it: the same
// path passes while the variable is set, and a path under an unset name fails.
TEST_F(ParseOptionsWithFiles, FileOptionsStoreTheValueAsTyped) {
  auto result = parse({"/C", file_, "-cfg", file_, "/i", file_, "/user", file_});
  EXPECT_TRUE(result.start);
  EXPECT_EQ(result.values.configPath, file_);
  EXPECT_EQ(result.values.scriptPath, file_);
  EXPECT_EQ(result.values.profilePath, file_);

  ::setenv("CORVATEL_TEST_DIR", dir_.c_str(), 1);
  result = parse({"/u", "%CORVATEL_TEST_DIR%/settings.xml"});
  EXPECT_TRUE(result.start);
  EXPECT_EQ(result.values.profilePath, "%CORVATEL_TEST_DIR%/settings.xml") << "kept unexpanded";
  ::unsetenv("CORVATEL_TEST_DIR");

  result = parse({"/i", "%CORVATEL_UNSET_NAME%/x"});
  EXPECT_FALSE(result.start);
  EXPECT_EQ(result.output, "%CORVATEL_UNSET_NAME%/x - File name or path not found\n");

  // The check accepts a directory, and rejects a path that runs through a regular file, which the
  // system reports as ENOTDIR.
  EXPECT_TRUE(parse({"/c", dir_.string()}).start) << "a directory passes the check";
  result = parse({"/c", file_ + "/inside"});
  EXPECT_EQ(result.output, file_ + "/inside - File name or path not found\n") << "ENOTDIR";
}

// Leading spaces and a sign are accepted, reading stops at the first non-digit, and no digits give
// 0. A number too large for the result still comes out positive.
TEST(ReadLenientNumber, ReadsLikeTheDocumentsAndCommandsExpect) {
  EXPECT_EQ(readLenientNumber("  42abc"), 42);
  EXPECT_EQ(readLenientNumber("-7"), -7);
  EXPECT_EQ(readLenientNumber("+3"), 3);
  EXPECT_EQ(readLenientNumber("x1"), 0);
  EXPECT_EQ(readLenientNumber(""), 0);
  EXPECT_GT(readLenientNumber("99999999999999999999999999"), 0) << "no overflow";
}

}  // namespace
}  // namespace corvatel
