/*
 * Turns text into a signed number: it skips leading whitespace, takes one optional sign, then adds
 * decimal digits until the first non-digit.
 */
#include "base/lenient_number.h"

namespace corvatel {

long long readLenientNumber(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r' ||
                               text[pos] == '\v' || text[pos] == '\f')) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  long long value = 0;
  // For "  -42x" the loop reads 4 and then 2 and stops at x, giving -42; text with no digits
  // leaves 0.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    // Saturate instead of overflowing on absurd input.
    if (value < 1'000'000'000'000'000LL) value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

}  // namespace corvatel
