/*
 * Unit tests for the Registry, which keeps users ordered by nick and channels keyed by prefixed
 * name, plus the nick sanitiser and the wire colour conversion. The fixture hands the registry a
 * clock lambda that reads now_, so a test moves time by adding to now_ before calling lookupUser.
 * Each fixture test starts with the local user "Me" already registered, which is why it appears in
 * every nick list. Channel tests chain addToChannel, removeMember and the select/resolve calls,
 * checking how joining and leaving by the local user sets and re-chooses the current channel.
 */
#include "roster/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/verbose.h"
#include "console/colors.h"
#include "support/captured_console.h"

namespace corvatel {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // The lambda reads now_ each time it is called, not once here, so later changes to now_ reach
  // the registry; the nick is set before addLocalUser so the local user enters the ordered list as
  // "Me".
  RegistryTest() : registry_([this] { return now_; }) {
    setNick(registry_.localUser(), "Me");
    registry_.addLocalUser();
  }

  // The nick goes through setNick first, so tests pass raw text and the registry sees the cut,
  // sanitised form; the registry takes ownership and returns the pointer it keeps.
  User& addRemote(std::string_view nick) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    User* added = registry_.addUser(std::move(user));
    EXPECT_NE(added, nullptr) << nick;
    return *added;
  }

  std::vector<std::string> nicks() const {
    std::vector<std::string> out;
    for (const User* user : registry_.users()) out.push_back(user->nick);
    return out;
  }

  std::vector<std::string> channelNames() const {
    std::vector<std::string> out;
    for (const auto& channel : registry_.channels()) out.push_back(channel->name);
    return out;
  }

  // Returns the string "(none)" when there is no current channel, so tests can compare one string
  // in every case.
  std::string currentName() const { return registry_.currentChannel() ? registry_.currentChannel()->name : "(none)"; }

  // Declared first, so it is built before the registry and destroyed after it.
  testing::CapturedConsole console_;
  // Declared before registry_, so it holds its starting value before the registry and its clock
  // exist.
  std::int64_t now_ = 1'000'000;
  Registry registry_;
};

// Lookup is an exact match that ignores case: "Bo" finds nothing even though "bob" starts with it,
// and a lookup refreshes lastHeard to the clock.
TEST_F(RegistryTest, LooksUpNicksWithoutRegardToCase) {
  User& ann = addRemote("Ann");
  EXPECT_EQ(ann.lastHeard, now_) << "a user is heard from when it is added";
  addRemote("bob");
  now_ += 5;
  const UserLookup found = registry_.lookupUser("ANN");
  EXPECT_TRUE(found.usable);
  EXPECT_EQ(found.user, &ann);
  EXPECT_EQ(ann.lastHeard, now_) << "a lookup counts as hearing from the user";
  EXPECT_EQ(registry_.lookupUser("Bo").user, nullptr);
  EXPECT_EQ(registry_.lookupUser("").user, nullptr);
  EXPECT_TRUE(registry_.lookupUser("me").usable);
}

// A new user goes in front of the first nick that compares greater, ignoring case, while renames
// never move a user; tracing "dora" against zed, bob, carl, Me, the first greater nick is "zed",
// so she lands first.
TEST_F(RegistryTest, OrdersUsersByNickWhenAddedAndRefusesEqualNicks) {
  addRemote("carl");
  User& ann = addRemote("Ann");
  addRemote("bob");
  EXPECT_EQ(nicks(), (std::vector<std::string>{"Ann", "bob", "carl", "Me"}));
  EXPECT_TRUE(registry_.renameUser(ann, "zed"));
  EXPECT_EQ(nicks(), (std::vector<std::string>{"zed", "bob", "carl", "Me"})) << "a rename does not move";
  addRemote("dora");
  EXPECT_EQ(nicks(), (std::vector<std::string>{"dora", "zed", "bob", "carl", "Me"})) << "before the first greater nick";

  auto twin = std::make_unique<User>();
  setNick(*twin, "BOB");
  EXPECT_EQ(registry_.addUser(std::move(twin)), nullptr);
  EXPECT_EQ(registry_.users().size(), 5u);
}

// Renaming to another case of one's own nick is accepted, while another user's nick in any case or
// an empty nick is refused and leaves the nick unchanged.
TEST_F(RegistryTest, RenamesMoveTheLookupAndRefuseAnotherUsersNick) {
  User& ann = addRemote("ann");
  User& bob = addRemote("bob");
  EXPECT_TRUE(registry_.renameUser(ann, "Zed"));
  EXPECT_EQ(registry_.lookupUser("zED").user, &ann);
  EXPECT_EQ(registry_.lookupUser("ann").user, nullptr);
  EXPECT_TRUE(registry_.renameUser(ann, "ZED")) << "a change of case is its own nick";
  EXPECT_EQ(ann.nick, "ZED");

  EXPECT_FALSE(registry_.renameUser(ann, "BOB"));
  EXPECT_FALSE(registry_.renameUser(ann, ""));
  EXPECT_EQ(ann.nick, "ZED");
  EXPECT_TRUE(registry_.nickHeldByAnother(ann, "Bob"));
  EXPECT_FALSE(registry_.nickHeldByAnother(bob, "bob"));

  registry_.removeUser(ann);
  EXPECT_EQ(registry_.lookupUser("zed").user, nullptr);
  EXPECT_TRUE(registry_.renameUser(bob, "zed")) << "a removed user's nick is free";
  EXPECT_EQ(registry_.lookupUser("Zed").user, &bob);
}

// Membership is held by the user, not the nick, so a rename keeps it; a bare "dev" is stored as
// "#dev" and found in any case.
TEST_F(RegistryTest, MembershipFollowsTheUserThroughARename) {
  User& ann = addRemote("ann");
  Channel* dev = registry_.addToChannel("#dev", ann, false);
  registry_.renameUser(ann, "anna");
  EXPECT_TRUE(registry_.isMember(*dev, ann));
  EXPECT_EQ(registry_.findChannel("#DEV", false), dev);
  registry_.removeMember(*dev, ann);  // frees #dev
  EXPECT_EQ(registry_.findChannel("#dev", false), nullptr);
  Channel* again = registry_.addToChannel("dev", ann, false);
  EXPECT_EQ(registry_.findChannel("#Dev", false), again);
}

// With a limit of 2 and no local user added, ann and bob fill the list; the first refusal prints
// one notice, later refusals print nothing unless verbose messages are on, and then each refused
// nick gets its own line.
TEST(RegistryLimit, NewUsersBeyondTheLimitAreNotKeptAndTheFullListIsToldOnce) {
  testing::CapturedConsole console;
  Registry registry(Registry::systemClock, 2);
  auto add = [&](std::string_view nick) {
    auto user = std::make_unique<User>();
    setNick(*user, nick);
    return registry.addUser(std::move(user));
  };
  ASSERT_NE(add("ann"), nullptr);
  ASSERT_NE(add("bob"), nullptr);
  EXPECT_EQ(add("cid"), nullptr);
  EXPECT_EQ(add("dan"), nullptr);
  verbose().messages = true;
  EXPECT_EQ(add("eve"), nullptr);
  // Turned off again right away so that later refusals and other tests see the flag off.
  verbose().messages = false;
  EXPECT_EQ(console.lines(), (std::vector<std::string>{"The list of users is full (2 users); new users are ignored",
                                                        "The list of users is full: eve is not kept"}));
  EXPECT_EQ(registry.lookupUser("cid").user, nullptr);

  registry.clearAllButLocalUser();
  ASSERT_NE(add("cid"), nullptr);
  ASSERT_NE(add("dan"), nullptr);
  EXPECT_EQ(add("eve"), nullptr);
  // The third line is the notice printed again after clearAllButLocalUser.
  EXPECT_EQ(console.lines().size(), 3u) << "told again after the list was cleared";
}

// With ignoreSeconds 30, a lookup 10 seconds on returns the user as unusable and leaves lastHeard
// alone; at 30 seconds the period has ended, so the lookup clears ignoreSeconds and refreshes
// lastHeard.
TEST_F(RegistryTest, IgnorePeriodRefusesTheUserUntilItEnds) {
  User& bob = addRemote("bob");
  bob.lastHeard = now_;
  bob.ignoreSeconds = 30;
  const std::int64_t blockedAt = now_;

  now_ += 10;
  const UserLookup blocked = registry_.lookupUser("bob");
  EXPECT_FALSE(blocked.usable);
  EXPECT_EQ(blocked.user, &bob) << "returned so that callers can say it is blocked";
  EXPECT_EQ(bob.lastHeard, blockedAt);

  now_ += 20;
  const UserLookup usable = registry_.lookupUser("bob");
  EXPECT_TRUE(usable.usable);
  EXPECT_EQ(bob.ignoreSeconds, 0);
  EXPECT_EQ(bob.lastHeard, now_);
}

TEST(SetNick, CutsAndSanitises) {
  const std::string forty(40, 'n');
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string text;
    std::string stored;
  } cases[] = {
      {forty, std::string(35, 'n')},
      {"a:b?c", "a_b_c"},
      {"\\/:*?\"<>|\r\n\t.", "____________."},
      {std::string(34, 'a') + emoji, std::string(34, 'a')},  // a pair is never split
      {std::string(33, 'a') + emoji + "z", std::string(33, 'a') + emoji},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    User user;
    EXPECT_TRUE(setNick(user, c.text));
    EXPECT_EQ(user.nick, c.stored) << c.text;
  }
  User user;
  setNick(user, "kept");
  // Empty text is refused and the previous nick survives.
  EXPECT_FALSE(setNick(user, ""));
  EXPECT_EQ(user.nick, "kept");
}

TEST_F(RegistryTest, FindsAParticipantByTheNickItAnnounces) {
  // Stored nicks are cut and sanitised; lookups compare the same form, so a
  // participant with a long or odd nick stays one user.
  const std::string longNick = std::string(35, 'x') + "tail";
  // The 39-character nick is stored as 35 x's, yet the full text still finds it because the lookup
  // cuts its argument the same way.
  User& longOne = addRemote(longNick);
  User& odd = addRemote("a:b");
  EXPECT_EQ(registry_.lookupUser(longNick).user, &longOne);
  EXPECT_EQ(registry_.lookupUser("A:B").user, &odd);
  EXPECT_EQ(registry_.lookupUser("a_b").user, &odd);

  auto again = std::make_unique<User>();
  setNick(*again, longNick + "more");
  // Adding "more" changes nothing after the cut, so this nick collides with longOne and is
  // refused.
  EXPECT_EQ(registry_.addUser(std::move(again)), nullptr);
  registry_.removeUserByNick("a:b");
  EXPECT_EQ(registry_.lookupUser("a_b").user, nullptr);
}

// A bare name tries the '#' channel first and then the '@' one, only among channels the local user
// has joined; a prefixed name must match exactly.
TEST_F(RegistryTest, FindChannelPrefixRules) {
  User& me = registry_.localUser();
  struct Case {
    std::vector<std::pair<std::string, bool>> channels;  // name as stored, joined
    std::string name;
    std::string found;  // with joined only; empty for none
  } cases[] = {
      {{{"#dev", true}}, "dev", "#dev"},
      {{{"@dev", true}}, "dev", "@dev"},
      {{{"#dev", false}, {"@dev", true}}, "dev", "@dev"},
      {{{"#dev", true}, {"@dev", true}}, "dev", "#dev"},
      {{{"#dev", true}}, "#DEV", "#dev"},
      {{{"#dev", true}}, "@dev", ""},
      {{{"#dev", false}}, "dev", ""},
      {{{"#dev", true}}, "", ""},
  };
  for (const Case& c : cases) {
    // Clearing also drops ann, so she is added again for each case.
    registry_.clearAllButLocalUser();
    User& other = addRemote("ann");
    for (const auto& [name, joined] : c.channels) {
      // The secure flag comes from the case's leading '@'.
      const bool secure = name.front() == '@';
      registry_.addToChannel(name, joined ? me : other, secure);
    }
    const Channel* found = registry_.findJoinedChannel(c.name);
    EXPECT_EQ(found ? found->name : "", c.found) << c.name;
  }
}

// Only a leading '#' counts as given on an ordinary channel: "@x" without secure becomes "#@x",
// while secure names gain '@'; members keep join order and an empty name makes no channel.
TEST_F(RegistryTest, AddToChannelStoresTheNameWithItsPrefix) {
  User& ann = addRemote("ann");
  User& bob = addRemote("bob");
  Channel* dev = registry_.addToChannel("dev", ann, false);
  ASSERT_NE(dev, nullptr);
  EXPECT_EQ(dev->name, "#dev");
  EXPECT_EQ(registry_.addToChannel("#dev", ann, false), dev);
  EXPECT_EQ(dev->members.size(), 1u) << "no second member with the same nick";
  registry_.addToChannel("#DEV", bob, false);
  EXPECT_EQ(dev->members.list(), (std::vector<User*>{&ann, &bob}));

  EXPECT_EQ(registry_.addToChannel("vault", ann, true)->name, "@vault");
  Channel* odd = registry_.addToChannel("@x", ann, false);
  EXPECT_EQ(odd->name, "#@x");
  EXPECT_EQ(registry_.addToChannel("@x", bob, false), odd) << "the existing #@x, not a second one";
  EXPECT_EQ(registry_.addToChannel("", ann, false), nullptr);
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"#@x", "#dev", "@vault"}));
  EXPECT_FALSE(dev->joined);
  EXPECT_EQ(registry_.currentChannel(), nullptr) << "remote members change nothing for the local user";
}

// Each channel the local user joins becomes current, so #dev, joined last, is current before it is
// left; leaving also clears joined and topic.
TEST_F(RegistryTest, LeavingRechoosesTheCurrentChannel) {
  User& me = registry_.localUser();
  User& ann = addRemote("ann");

  // #dev current, #Main joined: leaving #dev lands in #Main.
  Channel* main = registry_.addToChannel("#Main", me, false);
  Channel* dev = registry_.addToChannel("#dev", me, false);
  registry_.addToChannel("#dev", ann, false);
  dev->topic = "news";
  EXPECT_EQ(currentName(), "#dev");
  registry_.removeMember(*dev, me);
  EXPECT_EQ(currentName(), "#Main");
  EXPECT_FALSE(dev->joined);
  EXPECT_FALSE(dev->topic.has_value());
  EXPECT_FALSE(registry_.isMember(*dev, me));

  // #dev current again, then leaving #Main (not current) still re-chooses: none.
  registry_.addMember(*dev, me);
  EXPECT_EQ(currentName(), "#dev");
  registry_.removeMember(*main, me);
  EXPECT_EQ(currentName(), "(none)");
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"#dev"})) << "#Main went with its last member";

  // Without #Main, leaving the current channel leaves none.
  registry_.setCurrentChannel(dev);
  registry_.removeMember(*dev, me);
  EXPECT_EQ(currentName(), "(none)");
}

// A recording terminal writes everything into screen; the previous console is restored before the
// checks so a failing check leaves it in place.
TEST_F(RegistryTest, ThePromptShowsTheCurrentChannel) {
  std::string screen;
  auto previous = replaceConsole(std::make_unique<Console>(std::make_unique<testing::RecordingTerminal>(screen),
                                                           Console::Options{.outputIsTerminal = true}));
  registry_.addToChannel("#dev", registry_.localUser(), false);
  console().writeLine(kDefaultColor, false, "");
  registry_.selectCurrentChannel("");
  console().writeLine(kDefaultColor, false, "");
  replaceConsole(std::move(previous));
  EXPECT_NE(screen.find("#dev>"), std::string::npos) << screen;
  // After selectCurrentChannel("") clears the choice, the last prompt is a bare ">", drawn after
  // the ANSI clear-below and clear-line sequences and a carriage return.
  EXPECT_TRUE(screen.ends_with("\x1b[J\r\x1b[K>")) << screen;
}

// Removing a user takes it out of every channel, so bob's departure also deletes #ops, his last
// channel.
TEST_F(RegistryTest, ChannelsGoWithTheirLastMember) {
  User& ann = addRemote("ann");
  User& bob = addRemote("bob");
  Channel* dev = registry_.addToChannel("dev", ann, false);
  registry_.addToChannel("dev", bob, false);
  registry_.addToChannel("ops", bob, false);
  registry_.removeMember(*dev, ann);
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"#dev", "#ops"}));
  registry_.removeMember(*dev, bob);
  EXPECT_EQ(channelNames(), (std::vector<std::string>{"#ops"}));

  registry_.removeUser(bob);
  EXPECT_TRUE(registry_.channels().empty()) << "a removed user leaves its channels";
  EXPECT_EQ(nicks(), (std::vector<std::string>{"ann", "Me"}));

  registry_.addToChannel("#Main", registry_.localUser(), false);
  // The local user is never removed, and its channel and current choice stay as they were.
  registry_.removeUser(registry_.localUser());
  EXPECT_EQ(nicks(), (std::vector<std::string>{"ann", "Me"})) << "the local user is never removed";
  EXPECT_EQ(currentName(), "#Main");
}

// Joining @vault last makes it current; a select that names a channel the local user has not
// joined returns the unchanged current channel.
TEST_F(RegistryTest, SelectAndResolveLookAmongJoinedChannels) {
  User& me = registry_.localUser();
  User& ann = addRemote("ann");
  registry_.addToChannel("#dev", me, false);
  registry_.addToChannel("vault", me, true);
  registry_.addToChannel("#other", ann, false);
  EXPECT_EQ(currentName(), "@vault");

  EXPECT_EQ(registry_.selectCurrentChannel("dev")->name, "#dev");
  EXPECT_EQ(registry_.selectCurrentChannel("other")->name, "#dev") << "not joined: the current one stays";
  EXPECT_EQ(currentName(), "#dev");

  const Channel* resolved = registry_.resolveChannel("vault");
  ASSERT_NE(resolved, nullptr);
  EXPECT_TRUE(resolved->secure);
  EXPECT_EQ(resolved->name, "@vault");
  // An empty name resolves to the current channel, and a channel joined only by others resolves to
  // nothing.
  EXPECT_EQ(registry_.resolveChannel("")->name, "#dev");
  EXPECT_EQ(registry_.resolveChannel("#other"), nullptr);

  // An empty name clears the current channel, after which an empty resolve finds nothing.
  EXPECT_EQ(registry_.selectCurrentChannel(""), nullptr);
  EXPECT_EQ(registry_.resolveChannel(""), nullptr);
}

// The list is the joined ordinary channel names run together with a trailing '#'; with none joined
// it is just "#", and secure channels and ones joined only by others are left out.
TEST_F(RegistryTest, JoinedChannelListHoldsJoinedOrdinaryChannels) {
  EXPECT_EQ(registry_.joinedChannelList(), "#");
  User& me = registry_.localUser();
  registry_.addToChannel("#Main", me, false);
  registry_.addToChannel("dev", me, false);
  registry_.addToChannel("vault", me, true);
  registry_.addToChannel("#other", addRemote("ann"), false);
  EXPECT_EQ(registry_.joinedChannelList(), "#dev#Main#");
}

// Clearing drops every remote user, every channel and the current channel.
TEST_F(RegistryTest, ClearingKeepsOnlyTheLocalUser) {
  registry_.addToChannel("#Main", registry_.localUser(), false);
  registry_.addToChannel("#Main", addRemote("ann"), false);
  registry_.clearAllButLocalUser();
  EXPECT_EQ(nicks(), (std::vector<std::string>{"Me"}));
  EXPECT_TRUE(registry_.channels().empty());
  EXPECT_EQ(registry_.currentChannel(), nullptr);
}

// Each colour index has one wire value and the conversions invert each other over all 16 indexes;
// only the low four bits of an index count and the top byte of a wire value is ignored.
TEST(ColorOnTheWire, ConvertsBothWays) {
  struct Case {
    std::uint8_t index;
    std::uint32_t wire;
  } cases[] = {
      {14, 0x00AAFFFF}, {7, 0x00555555}, {0, 0}, {8, 0x00AAAAAA}, {15, 0x00FFFFFF}, {4, 0x55}, {9, 0x00FFAAAA},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(colorToWire(c.index), c.wire) << int(c.index);
    EXPECT_EQ(colorFromWire(c.wire), c.index) << std::hex << c.wire;
  }
  for (int index = 0; index < 16; ++index) EXPECT_EQ(colorFromWire(colorToWire(index)), index);
  EXPECT_EQ(colorToWire(0xFE), colorToWire(14)) << "only the low four bits count";
  EXPECT_EQ(colorFromWire(0xFF000000), 0) << "the top byte is ignored";
  // By the messages on these checks, 0x55 is above the dark threshold and 0x54 is not, while 0xAA
  // is bright but not above the higher threshold, so it maps to 8.
  EXPECT_EQ(colorFromWire(0x000000AA), 8) << "170 is bright but not above the threshold";
  EXPECT_EQ(colorFromWire(0x00000055), 4) << "85 is above the dark threshold";
  EXPECT_EQ(colorFromWire(0x00000054), 0);
}

}  // namespace
}  // namespace corvatel
