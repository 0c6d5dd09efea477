/*
 * Checks storedNick: a nick is cut to 35 UTF-16 units without splitting a surrogate pair, path and
 * control characters become underscores, and other UTF-8 text is kept.
 */
#include "base/nick.h"

#include <gtest/gtest.h>

namespace corvatel {
namespace {

// After 34 letters, the two-unit character would make 36 units, so it is dropped whole; after 33
// letters it fits exactly.
TEST(StoredNick, IsCutTo35Utf16UnitsAndSanitised) {
  const std::string forty(40, 'n');
  const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
  struct Case {
    std::string given;
    std::string stored;
  } cases[] = {
      {forty, forty.substr(0, 35)},
      {"a:b", "a_b"},
      {"a:b?c", "a_b_c"},
      {"\\/:*?\"<>|\r\n\t", "____________"},
      {"caf\xC3\xA9 ok", "caf\xC3\xA9 ok"},
      {std::string(34, 'a') + smile, std::string(34, 'a')},  // the pair is not split
      {std::string(33, 'a') + smile, std::string(33, 'a') + smile},
  };
  for (const auto& c : cases) EXPECT_EQ(storedNick(c.given), c.stored) << c.given;
}

}  // namespace
}  // namespace corvatel
