/*
 * Checks mention detection and terminal notifications. The notify tests install a Console over a
 * RecordingTerminal that appends every byte to a string, set NotificationSettings, call notifyUser
 * and compare the bytes written. Afterwards each test puts the previous console back and turns
 * every notification setting off, since both are process-wide and would otherwise reach later
 * tests.
 */
#include "console/notifications.h"

#include <gtest/gtest.h>

#include "console/console.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

using testing::RecordingTerminal;

// A match needs the nick not to touch a letter, digit or underscore, so "bobby", "jimbob" and
// "bob_2" do not count, while punctuation and curly quotes do not block a match. Case is folded
// for accented letters too. A nick of brackets matches even between letters, and an empty text or
// nick never matches.
TEST(MentionsNick, WholeWordsIgnoringCase) {
  struct Case {
    std::string text;
    std::string nick;
    bool mentioned;
  } cases[] = {
      {"hi Bob", "Bob", true},
      {"bob: look", "Bob", true},
      {"BOB!", "Bob", true},
      {"(bob)", "Bob", true},
      {"bob", "Bob", true},
      {"\xE2\x80\x9C" "bob\xE2\x80\x9D said", "Bob", true},
      {"bobby is here", "Bob", false},
      {"ask jimbob", "Bob", false},
      {"bob_2 is not bob", "Bob", true},
      {"bob_2 only", "Bob", false},
      {"b0b", "Bob", false},
      {"\xC3\x89LISE et moi", "\xC3\xA9lise", true},
      {"[x] here", "[x]", true},
      {"a[x]b", "[x]", true},
      {"nothing", "", false},
      {"", "Bob", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mentionsNick(c.text, c.nick), c.mentioned) << c.text << " / " << c.nick;
}

class NotifyTest : public ::testing::Test {
 protected:
  // These console options let notifications reach the recorder, unlike the default options used by
  // the last test.
  NotifyTest() : previous_(replaceConsole(std::make_unique<Console>(std::make_unique<RecordingTerminal>(written_),
                                                                    Console::Options{true, true}))) {}
  ~NotifyTest() override {
    setNotificationSettings({.bell = false, .title = false, .highlight = false});
    replaceConsole(std::move(previous_));
  }

  std::string written_;
  std::unique_ptr<Console> previous_;
};

// The bell comes before the title, and the title sequence ends with a BEL. Control bytes from the
// text are written in caret form, ESC as ^[ and BEL as ^G, while newline and tab become spaces.
TEST_F(NotifyTest, BellAndTitleAsTheSettingsSay) {
  struct Case {
    NotificationSettings settings;
    std::string written;
  } cases[] = {
      {{.bell = true, .title = false}, "\a"},
      {{.bell = false, .title = false}, ""},
      {{.bell = false, .title = true}, "\x1b]2;Corvatel: ann^[]2;pwned^G^[\\ x y\a"},
      {{.bell = true, .title = true}, "\a\x1b]2;Corvatel: ann^[]2;pwned^G^[\\ x y\a"},
  };
  for (const auto& c : cases) {
    written_.clear();
    setNotificationSettings(c.settings);
    // A peer's text in the title can neither end the sequence nor start one.
    notifyUser("Corvatel: ann\x1b]2;pwned\a\x1b\\\nx\ty");
    EXPECT_EQ(written_, c.written);
  }
}

// With default console options nothing is written, even when the bell and the title are on.
TEST(Notify, NothingReachesOutputThatIsNotATerminal) {
  std::string written;
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<RecordingTerminal>(written), Console::Options{}));
  setNotificationSettings({.bell = true, .title = true});
  notifyUser("Corvatel: ann");
  setNotificationSettings({.bell = false, .title = false, .highlight = false});
  replaceConsole(std::move(previous));
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace corvatel
