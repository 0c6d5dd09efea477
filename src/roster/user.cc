#include "roster/user.h"

#include "base/utf8.h"

namespace corvatel {
namespace {

// Characters a nick may not hold: peers use nicks in file names and in texts
// that split on these.
bool isForbiddenInNick(char c) {
  switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
    case '\r': case '\n': case '\t':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string sanitizeNick(std::string_view nick) {
  // Every forbidden character is ASCII, so bytes of multi-byte sequences never match.
  std::string out(nick);
  for (char& c : out) {
    if (isForbiddenInNick(c)) c = '_';
  }
  return out;
}

std::string storedNickForm(std::string_view nick) { return sanitizeNick(cutToUtf16Units(nick, kMaxNickUnits)); }

bool setNick(User& user, std::string_view text) {
  if (text.empty()) return false;
  user.nick = storedNickForm(text);
  return true;
}

}  // namespace corvatel
