#include "console/notifications.h"

#include <mutex>
#include <string>

#include "base/utf8.h"
#include "console/console.h"

namespace corvatel {
namespace {

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

NotificationSettings& currentSettings() {
  static NotificationSettings settings{.bell = false, .title = false, .highlight = false};
  return settings;
}

// Characters that make a word: a nick next to one of them is part of a longer
// word. Most non-ASCII characters in nicks are letters; general punctuation
// (quotes, dashes, ellipsis) and CJK punctuation end a word.
bool isWordCharacter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  if (c <= 0xBF) return false;                  // C1 controls, Latin-1 punctuation
  if (c >= 0x2000 && c <= 0x206F) return false;  // general punctuation
  if (c >= 0x3000 && c <= 0x303F) return false;  // CJK punctuation
  return true;
}

std::u32string folded(std::string_view text) {
  std::u32string characters = decodeUtf8(text);
  for (char32_t& c : characters) c = foldCase(c);
  return characters;
}

}  // namespace

NotificationSettings notificationSettings() {
  std::lock_guard guard(settingsMutex());
  return currentSettings();
}

void setNotificationSettings(const NotificationSettings& settings) {
  std::lock_guard guard(settingsMutex());
  currentSettings() = settings;
}

bool mentionsNick(std::string_view text, std::string_view nick) {
  const std::u32string haystack = folded(text);
  const std::u32string needle = folded(nick);
  if (needle.empty()) return false;
  for (std::size_t at = haystack.find(needle); at != std::u32string::npos; at = haystack.find(needle, at + 1)) {
    const std::size_t end = at + needle.size();
    const bool startsWord = at == 0 || !isWordCharacter(haystack[at - 1]) || !isWordCharacter(needle.front());
    const bool endsWord = end == haystack.size() || !isWordCharacter(haystack[end]) || !isWordCharacter(needle.back());
    if (startsWord && endsWord) return true;
  }
  return false;
}

void notifyUser(std::string_view title) {
  const NotificationSettings settings = notificationSettings();
  if (settings.bell) console().ringBell();
  if (settings.title) console().setTitle(title);
}

}  // namespace corvatel
