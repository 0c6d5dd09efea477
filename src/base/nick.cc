/*
 * Stores a nick by cutting it to its unit limit first and then sanitising it.
 */
#include "base/nick.h"

#include "base/utf8.h"

namespace corvatel {

std::string sanitizeNick(std::string_view nick) {
  static constexpr std::string_view kForbidden = "\\/:*?\"<>|\r\n\t";
  std::string out(nick);
  // Each forbidden character is ASCII, so the bytes of multi-byte UTF-8 characters never match and
  // stay as they are.
  for (char& c : out) {
    if (kForbidden.find(c) != std::string_view::npos) c = '_';
  }
  return out;
}

std::string storedNick(std::string_view nick) { return sanitizeNick(cutToUtf16Units(nick, kMaxNickUnits)); }

}  // namespace corvatel
