/*
 * Collects Tab candidates. Command words are matched by plain prefix without any lock, while
 * channel names and nicks are matched ignoring case under the registry's lock. Nicks come first
 * from the current channel's members and then from every known user, and addOnce keeps only the
 * first of any repeat.
 */
#include "commands/completion.h"

#include <algorithm>
#include <mutex>

#include "base/utf8.h"
#include "commands/command_table.h"

namespace corvatel {
namespace {

bool startsWithNoCase(std::string_view name, std::string_view word) {
  const std::u32string n = decodeUtf8(name);
  const std::u32string w = decodeUtf8(word);
  // Compares folded code points, so the prefix is measured in characters, not bytes.
  if (w.size() > n.size()) return false;
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (foldCase(n[i]) != foldCase(w[i])) return false;
  }
  return true;
}

void addOnce(std::vector<std::string>& out, const std::string& name) {
  if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
}

}  // namespace

std::vector<std::string> completionCandidates(const Registry& registry, CompletionKind kind, std::string_view word) {
  std::vector<std::string> out;
  if (kind == CompletionKind::Command) {
    for (std::string_view command : commandWords()) {
      const std::string typed = "/" + std::string(command);
      // The typed word includes its slash and case counts, so "/Ms" matches nothing.
      if (typed.starts_with(word)) out.push_back(typed);
    }
    return out;
  }
  std::lock_guard roster(registry.lock());
  if (kind == CompletionKind::Channel) {
    for (const auto& channel : registry.channels()) {
      if (startsWithNoCase(channel->name, word)) addOnce(out, channel->name);
    }
    return out;
  }
  if (const Channel* current = registry.currentChannel()) {
    for (const User* member : current->members) {
      if (startsWithNoCase(member->nick, word)) addOnce(out, member->nick);
    }
  }
  for (const User* user : registry.users()) {
    if (startsWithNoCase(user->nick, word)) addOnce(out, user->nick);
  }
  return out;
}

}  // namespace corvatel
