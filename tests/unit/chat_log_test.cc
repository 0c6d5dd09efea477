/*
 * Checks the chat log through its public functions: logFileName turns any channel or nick into one
 * file name that stays in the log folder, stateFolder picks the base folder from the environment,
 * and ChatLog writes dated lines only after configure. The ChatLog cases use a scratch folder and
 * a captured console, and read back file contents, permission bits and printed errors. Links,
 * fifos and folders that cannot be made show that a failure is told once and nothing is written
 * through or waited on.
 */
#include "console/chat_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/utf8.h"
#include "platform/environment.h"
#include "support/captured_console.h"
#include "support/scratch_files.h"

namespace corvatel {
namespace {

using ::testing::MatchesRegex;
using testing::CapturedConsole;
using testing::ScopedEnvironment;
using testing::ScratchDirectory;

TEST(LogFileName, HostileNamesStayOneHarmlessFileInTheFolder) {
  // 300 bytes is over the 255-byte limit checked below, so this name has to be cut.
  const std::string longName(300, 'n');
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"#Main", "#Main.log"},
      {"@secret", "@secret.log"},
      {"ann", "ann.log"},
      {"../x", "%2E.%2Fx.log"},
      {"a/b", "a%2Fb.log"},
      {".hidden", "%2Ehidden.log"},
      {"..", "%2E..log"},
      {"a.b", "a.b.log"},
      {std::string("nul\0x", 5), "nul%00x.log"},
      {"esc\x1b[31m", "esc%1B%5B31m.log"},
      {"tab\tline\n", "tab%09line%0A.log"},
      {"100%", "100%25.log"},
      {"two words", "two%20words.log"},
      {"Jos\xC3\xA9", "Jos\xC3\xA9.log"},
      {"c1\xC2\x9B", "c1%C2%9B.log"},
      {"", "%.log"},
  };
  // Each escaped byte becomes % and two uppercase hex digits, so "a/b" gives "a%2Fb". Only a
  // leading dot is escaped, which is why "../x" keeps its second dot. Valid multibyte UTF-8 stays
  // as it is, while the \xC2\x9B pair is escaped byte by byte.
  for (const auto& c : cases) EXPECT_EQ(logFileName(c.name), c.file) << c.name;

  // Long names are cut below any file system's limit and still told apart.
  const std::string cut = logFileName(longName);
  EXPECT_LE(cut.size(), 255u);
  // The cut keeps a prefix and adds "~", an eight-digit hex tag and ".log". The next check shows
  // that one extra byte past the cut changes the tag.
  EXPECT_THAT(cut, MatchesRegex("n+~[0-9A-F]{8}\\.log"));
  EXPECT_NE(cut, logFileName(longName + "m"));
  // A cut never splits an escape or a character.
  const std::string escapes = logFileName(std::string(150, '/'));
  EXPECT_THAT(escapes, MatchesRegex("(%2F)+~[0-9A-F]{8}\\.log"));
  std::string accents;
  // 150 two-byte characters make 300 bytes; validUtf8 returning its input unchanged shows the cut
  // fell between characters.
  for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
  const std::string wide = logFileName(accents);
  EXPECT_LE(wide.size(), 255u);
  EXPECT_EQ(validUtf8(wide), wide);
}

// XDG_STATE_HOME is used only when it is absolute. A relative, empty or unset value falls back to
// $HOME/.local/state.
TEST(StateFolder, XdgStateHomeWhenAbsoluteElseHome) {
  const ScopedEnvironment home("HOME", "/home/ann");
  struct Case {
    std::optional<std::string> xdg;
    std::string folder;
  } cases[] = {
      {"/tmp/state", "/tmp/state/corvatel"},
      {"relative/state", "/home/ann/.local/state/corvatel"},
      {"", "/home/ann/.local/state/corvatel"},
      {std::nullopt, "/home/ann/.local/state/corvatel"},
  };
  for (const auto& c : cases) {
    const ScopedEnvironment xdg("XDG_STATE_HOME", c.xdg);
    EXPECT_EQ(stateFolder(), c.folder) << c.xdg.value_or("(unset)");
  }
}

class ChatLogTest : public ::testing::Test {
 protected:
  // lstat reports a link itself rather than its target. Masking with 07777 drops the file-type
  // bits, so the result compares directly with 0700 or 0600.
  mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }

  ScratchDirectory dir_;
  CapturedConsole console_;
  ChatLog log_;
};

TEST_F(ChatLogTest, LinesGoWithDateAndTimeToPrivateFilesInPrivateFolders) {
  const ScopedEnvironment state("XDG_STATE_HOME", dir_.path() + "/state");
  // A umask such as 077 would turn a loose 0777 into 0700 and let the checks pass by accident.
  const mode_t oldMask = ::umask(0);  // the modes must not depend on the umask
  log_.configure({});
  log_.append("#Main", "[16:40] <ann> hello ^[[31m");
  log_.append("#Main", "[16:41] <bob> two\nlines");
  ::umask(oldMask);

  const std::string folder = dir_.path() + "/state/corvatel/logs";
  EXPECT_EQ(modeOf(dir_.path() + "/state"), 0700u);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/#Main.log"), 0600u);
  const std::string text = dir_.read("state/corvatel/logs/#Main.log");
  // Each line gets a date and time prefix, and the caret text is kept as typed. A newline inside a
  // message continues on the next line after a tab.
  EXPECT_THAT(text, MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \\[16:40\\] <ann> hello \\^\\[\\[31m\n"
                                 "[0-9-]{10} [0-9:]{8} \\[16:41\\] <bob> two\n\tlines\n"));
  EXPECT_EQ(console_.text(), "");
}

TEST_F(ChatLogTest, SettingsTurnLoggingOffMoveItAndChooseSecureChannels) {
  ChatLogSettings settings;
  settings.directory = dir_.path() + "/elsewhere";
  log_.configure(settings);
  // The argument asks about a secure channel, and secure channels are off by default.
  EXPECT_TRUE(log_.logs(false));
  EXPECT_FALSE(log_.logs(true));
  log_.append("ann", "[10:00] Message from ann: 'hi'");
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/elsewhere/ann.log"));

  settings.secure = true;
  log_.configure(settings);
  EXPECT_TRUE(log_.logs(true));

  settings.enabled = false;
  log_.configure(settings);
  EXPECT_FALSE(log_.logs(false));
  log_.append("bob", "[10:00] Message from bob: 'hi'");
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/elsewhere/bob.log"));
  EXPECT_FALSE(ChatLog().logs(false)) << "a log nobody configured writes nothing";
}

TEST_F(ChatLogTest, LinksAndSpecialFilesAreNeverWrittenThroughAndAFailureIsToldOnce) {
  ChatLogSettings settings;
  settings.directory = dir_.path() + "/logs";
  const std::string target = dir_.write("target.txt", "untouched");
  std::filesystem::create_directories(settings.directory);
  // The log path is a link to an outside file and fifo.log is a named pipe, so opening either must
  // fail without touching the target or blocking.
  std::filesystem::create_symlink(target, settings.directory + "/#Main.log");
  ASSERT_EQ(::mkfifo((settings.directory + "/fifo.log").c_str(), 0600), 0);

  log_.configure(settings);
  log_.append("#Main", "line one");
  log_.append("#Main", "line two");
  EXPECT_EQ(dir_.read("target.txt"), "untouched");
  const auto lines = console_.lines();
  // Two failed appends to the same file give one console line.
  ASSERT_EQ(lines.size(), 1u) << console_.text();
  EXPECT_THAT(lines[0], MatchesRegex("Unable to write the chat log .*/logs/#Main\\.log: .*; the chat goes on without it"));

  // The same settings again (a network restart) tell nothing new.
  log_.configure(settings);
  log_.append("#Main", "line four");
  // Equal settings keep the record of the failure already told.
  EXPECT_EQ(console_.lines().size(), 1u) << console_.text();

  console_.clear();
  // A fresh ChatLog has told nothing yet, so its failure prints even with the same settings.
  ChatLog other;
  other.configure(settings);
  other.append("fifo", "line five");  // refused at once: never waits for a reader
  // This is the ENXIO error that POSIX gives for a nonblocking write-only open of a fifo with no
  // reader.
  EXPECT_THAT(console_.text(), ::testing::HasSubstr("fifo.log: No such device or address"));
}

TEST_F(ChatLogTest, AFolderThatCannotBeMadeIsToldOnce) {
  ChatLogSettings settings;
  // A regular file used as a path component makes creating the folder fail with ENOTDIR.
  settings.directory = dir_.write("plain-file", "x") + "/logs";
  log_.configure(settings);
  log_.append("#Main", "a");
  log_.append("ann", "b");
  // Appends for two different names still print one message, so the folder failure is not repeated
  // for each file.
  EXPECT_EQ(console_.lines().size(), 1u) << console_.text();
  EXPECT_THAT(console_.text(), ::testing::HasSubstr("Not a directory"));
}

}  // namespace
}  // namespace corvatel
